import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../../test/fake-core";
import { onboardedConfig } from "../../test/config";
import { mount, settle, type Mounted } from "../../test/render";
import type { Config, OllamaStatus } from "../../lib/types";
import { CleanupPage } from "./CleanupPage";
import { choose, click, field, leave, shellFor, storeAsSent, typeInto, type Shell } from "./testing";

let core: FakeCore;
let shell: Shell;
let page: Mounted;

const statusRow = () => page.root.querySelector(".status-row");
const pullButton = () => [...page.root.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Install "));

async function show(status: () => unknown) {
  core.on("get_ollama_status", status);
  shell = shellFor(CleanupPage);
  page = mount(shell.ui);
  await settle();
}

beforeEach(() => {
  core = installFakeCore({ set_config: storeAsSent, pull_ollama_model: null });
});

afterEach(() => {
  page.unmount();
  core.uninstall();
});

describe("Ollama status", () => {
  it.each([
    ["unreachable", { reachable: false, models: [] }, "not reachable", "dot", false],
    ["reachable without the model", { reachable: true, models: ["mistral:latest"] }, "reachable — 1 model(s) installed", "dot on", true],
    ["reachable with the model", { reachable: true, models: ["llama3.2:3b", "x"] }, "reachable — 2 model(s) installed", "dot on", false],
    ["failing", () => { throw "boom"; }, "status unavailable", "dot bad", false],
  ])("%s reads %j", async (_name, answer, text, dot, offersPull) => {
    await show(typeof answer === "function" ? answer : () => answer);
    expect(statusRow()?.textContent).toBe(text);
    expect(statusRow()?.firstElementChild?.className).toBe(dot);
    expect(pullButton()?.textContent).toBe(offersPull ? "Install llama3.2:3b" : undefined);
  });

  it("reads checking… before the answer and does not poll", async () => {
    const answer = deferred<OllamaStatus>();
    await show(() => answer.promise);
    expect(statusRow()?.textContent).toBe("checking…");
    answer.resolve({ reachable: false, models: [] });
    await settle();
    expect(core.callsOf("get_ollama_status")).toHaveLength(1);
  });

  it("asks for the status again once the pull widget has installed the model", async () => {
    await show(() => ({ reachable: true, models: [] }));
    core.on("get_ollama_status", { reachable: true, models: ["llama3.2:3b"] });
    click(pullButton()!);
    await settle();
    expect(core.callsOf("pull_ollama_model")).toEqual([{ model: "llama3.2:3b" }]);
    expect(core.callsOf("get_ollama_status")).toHaveLength(2);
    expect(statusRow()?.textContent).toBe("reachable — 1 model(s) installed");
  });
});

describe("cleanup settings", () => {
  beforeEach(() => show(() => ({ reachable: true, models: [] })));

  it("shows the chosen intensity's description and saves the new one", async () => {
    const intensity = field<HTMLSelectElement>(page.root, "Intensity");
    expect([...intensity.options].map((o) => o.text)).toEqual(["None", "Light", "Medium", "High"]);
    const description = () => intensity.parentElement?.nextElementSibling?.textContent;
    expect(description()).toBe("Removes filler words and fixes grammar.");
    choose(intensity, "none");
    await settle();
    expect(shell.config().cleanup.intensity).toBe("none");
    expect(description()).toBe("Transcript is injected exactly as spoken.");
  });

  it.each([
    ["Ollama URL", "http://10.0.0.2:11434", "ollamaUrl"],
    ["Ollama model", "mistral", "ollamaModel"],
  ] as const)("%s is saved on blur only", async (label, text, key) => {
    const input = field(page.root, label);
    typeInto(input, text);
    expect(core.callsOf("set_config")).toEqual([]);
    leave(input);
    await settle();
    const [{ config }] = core.callsOf("set_config") as { config: Config }[];
    expect(config.cleanup).toEqual({ ...onboardedConfig().cleanup, [key]: text });
  });

  it("offers the pull for the saved model and shows saved values again when they change", async () => {
    shell.replace({ ...onboardedConfig(), cleanup: { ...onboardedConfig().cleanup, ollamaModel: "qwen2" } });
    await settle();
    expect(field(page.root, "Ollama model").value).toBe("qwen2");
    expect(pullButton()?.textContent).toBe("Install qwen2");
    shell.replace({ ...onboardedConfig(), cleanup: { ...onboardedConfig().cleanup, ollamaModel: "" } });
    await settle();
    expect(pullButton()).toBeUndefined();
  });

  it("saves the fallback switch and shows a failed save at the end of the page", async () => {
    core.on("set_config", () => {
      throw "config io error: read-only file system";
    });
    const fallback = field(page.root, "Fall back to rule-based cleanup");
    click(fallback);
    await settle();
    expect(core.callsOf("set_config")).toHaveLength(1);
    expect(fallback.checked).toBe(false);
    expect(page.root.querySelector(".page")?.lastElementChild?.textContent).toBe(
      "config io error: read-only file system",
    );
  });
});
