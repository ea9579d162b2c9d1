import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../test/fake-core";
import { byText, cleanup, mount, settle, type Mounted } from "../test/render";
import { PullWidget } from "./PullWidget";

let core: FakeCore;
let shown: Mounted;

function show(pull: unknown, onInstalled?: () => void) {
  core = installFakeCore({ pull_ollama_model: pull });
  shown = mount(<PullWidget model="llama3.2:3b" onInstalled={onInstalled} />);
  return shown.root;
}

const progress = (model: string, status: string, total: unknown, completed: unknown) => ({
  model,
  progress: { status, total, completed, done: false },
});

afterEach(cleanup);

describe("PullWidget", () => {
  it("installs: button, starting…, progress, then the installed line and the callback", async () => {
    const pull = deferred<null>();
    const onInstalled = vi.fn();
    const root = show(() => pull.promise, onInstalled);
    await settle();
    const button = byText(root, "button", "Install llama3.2:3b") as HTMLButtonElement;
    button.click();
    await settle();
    expect(core.callsOf("pull_ollama_model")).toEqual([{ model: "llama3.2:3b" }]);
    expect([button.textContent, button.disabled]).toEqual(["Installing…", true]);
    expect(root.querySelector(".pull-status")?.textContent).toBe("starting…");
    core.emit("ollama:pull", progress("llama3.2:3b", "pulling 6a0746a1ec1a", 2019393189, 1009696594));
    await settle();
    expect(root.querySelector(".pull-status")?.textContent).toBe("50% — pulling 6a0746a1ec1a");
    pull.resolve(null);
    await settle();
    expect(root.textContent).toBe("✓ llama3.2:3b installed");
    expect(onInstalled).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a fraction rounded", 3, 2, "67% — downloading"],
    ["all done", 10, 10, "100% — downloading"],
    ["no total", null, 5, "downloading"],
    ["no completed count", 10, null, "downloading"],
    ["a zero total", 0, 0, "downloading"],
    ["counts as text", "10", "5", "downloading"],
  ])("progress with %s", async (_what, total, completed, text) => {
    const root = show(() => new Promise(() => {}));
    await settle();
    byText(root, "button", "Install llama3.2:3b").click();
    await settle();
    core.emit("ollama:pull", progress("llama3.2:3b", "downloading", total, completed));
    await settle();
    expect(root.querySelector(".pull-status")?.textContent).toBe(text);
  });

  it("ignores progress of another model", async () => {
    const root = show(() => new Promise(() => {}));
    await settle();
    byText(root, "button", "Install llama3.2:3b").click();
    await settle();
    core.emit("ollama:pull", progress("llama3.2", "pulling manifest", 10, 5));
    await settle();
    expect(root.querySelector(".pull-status")?.textContent).toBe("starting…");
  });

  it("shows a failure beside the button, which returns; pressing again clears it", async () => {
    let fail = true;
    const root = show(() => (fail ? Promise.reject("cannot reach Ollama: connection refused") : new Promise(() => {})));
    await settle();
    byText(root, "button", "Install llama3.2:3b").click();
    await settle();
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("cannot reach Ollama: connection refused");
    const button = byText(root, "button", "Install llama3.2:3b") as HTMLButtonElement;
    expect(button.disabled).toBe(false);
    fail = false;
    button.click();
    await settle();
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it("ignores the answer and progress once removed", async () => {
    const pull = deferred<null>();
    const onInstalled = vi.fn();
    const root = show(() => pull.promise, onInstalled);
    await settle();
    byText(root, "button", "Install llama3.2:3b").click();
    await settle();
    shown.unmount();
    pull.resolve(null);
    core.emit("ollama:pull", progress("llama3.2:3b", "x", 1, 1));
    await settle();
    expect(onInstalled).not.toHaveBeenCalled();
    expect(root.textContent).toBe("");
  });
});
