import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../../test/fake-core";
import { advance, byText, mount, settle, type Mounted } from "../../test/render";
import { click } from "../pages/testing";
import { MicrophoneStep } from "./MicrophoneStep";

const SILENT =
  "We didn’t hear any speech. Check the input device and volume in System Settings → Sound → Input, then test again.";
const HEARD = "✓ We hear you loud and clear.";
const PROMPT = "Say something out loud — e.g. “testing, one two three”.";

const granted = { mic: true, accessibility: false, inputMonitoring: false };
const denied = { ...granted, mic: false };

let core: FakeCore;
let step: Mounted | undefined;

const button = (text: string) => byText(step!.root, "button", text);
const text = () => step!.root.textContent!;
const fill = () => step!.root.querySelector<HTMLElement>(".wz-meter-fill")?.style.width;

async function show(status = granted) {
  core.on("get_permissions", status);
  step = mount(<MicrophoneStep />);
  await settle();
}

async function levels(...rms: number[]) {
  for (const r of rms) core.emit("mic:level", { rms: r });
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore({ start_listening: null, cancel_listening: null });
});

afterEach(() => {
  step?.unmount();
  core.uninstall();
  vi.useRealTimers();
});

describe("microphone permission", () => {
  it("asks for access, then offers the test once granted", async () => {
    const answer = deferred();
    core.on("request_mic_permission", () => answer.promise);
    await show(denied);
    expect(text()).toContain("Grant microphone access above before testing.");
    expect(button("Test microphone").hasAttribute("disabled")).toBe(true);
    click(button("Request microphone access"));
    expect(button("Request microphone access").hasAttribute("disabled")).toBe(true);
    answer.resolve(granted);
    await settle();
    expect(text()).toContain("✓ Microphone access granted");
    expect(button("Test microphone").hasAttribute("disabled")).toBe(false);
  });

  it("picks up a permission granted elsewhere on the 2 s poll", async () => {
    await show(denied);
    core.on("get_permissions", granted);
    await advance(1999);
    expect(text()).not.toContain("✓ Microphone access granted");
    await advance(1);
    expect(text()).toContain("✓ Microphone access granted");
  });
});

describe("microphone test", () => {
  it.each([
    ["never reaching the threshold ends silent", [0.01, 0.029, 0.02], false],
    ["reaching it once is heard at once", [0.01, 0.03, 0.0], true],
  ])("%s", async (_, rms, heard) => {
    await show();
    click(button("Test microphone"));
    await settle();
    expect(core.callsOf("start_listening")).toHaveLength(1);
    expect(text()).toContain(PROMPT);
    await levels(...rms);
    expect(text().includes(HEARD)).toBe(heard);
    click(button("Stop test"));
    await settle();
    expect(core.callsOf("cancel_listening")).toHaveLength(1);
    expect(text().includes(HEARD)).toBe(heard);
    expect(text().includes(SILENT)).toBe(!heard);
    expect(fill()).toBeUndefined(); // the bar goes with the test
  });

  it.each([
    [0, "0%"],
    [0.1, "40%"],
    [0.25, "100%"],
    [0.9, "100%"],
  ])("a level of %f fills %s of the bar", async (rms, width) => {
    await show();
    click(button("Test microphone"));
    await levels(rms);
    expect(fill()).toBe(width);
  });

  it("forgets the last result when a new test starts, and ignores levels outside a test", async () => {
    await show();
    await levels(0.5);
    expect(text()).not.toContain(HEARD);
    click(button("Test microphone"));
    click(button("Stop test"));
    expect(text()).toContain(SILENT);
    click(button("Test microphone"));
    expect(text()).not.toContain(SILENT);
    await levels(0.04);
    expect(text()).toContain(HEARD);
  });

  it("ends the test when listening cannot start", async () => {
    core.on("start_listening", () => {
      throw "pipeline task is not running";
    });
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await show();
    click(button("Test microphone"));
    await settle();
    expect(hasStop()).toBe(false);
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });

  it("closes the microphone when the step is left during a test", async () => {
    await show();
    click(button("Test microphone"));
    await settle();
    step!.unmount();
    step = undefined;
    await settle();
    expect(core.callsOf("cancel_listening")).toHaveLength(1);
  });
});

function hasStop() {
  return [...step!.root.querySelectorAll("button")].some((b) => b.textContent === "Stop test");
}
