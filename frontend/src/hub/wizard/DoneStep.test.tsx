import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render } from "preact";
import { act } from "preact/test-utils";
import { installFakeCore, type FakeCore } from "../../test/fake-core";
import { advance, mount, settle, type Mounted } from "../../test/render";
import type { Config } from "../../lib/types";
import { defaults } from "../pages/testing";
import { DoneStep } from "./DoneStep";

const PREPARING = "Preparing the speech engine — first launch takes a few extra seconds…";
const READY = "Ready — hold the hotkey and speak.";
const MISSING =
  "The speech model isn’t downloaded yet — get it in the Model step (Back), or later in Settings > Models.";

// The catalogue as list_models answers, with the active model on disk or not.
const catalogue = (downloaded: boolean) => [
  { id: "base.en-q5", displayName: "Base (English, bundled)", sizeBytes: 1, multilingual: false, recommended: true, downloaded, active: true },
  { id: "small-q5", displayName: "Small (multilingual)", sizeBytes: 2, multilingual: true, recommended: false, downloaded: true, active: false },
];

let core: FakeCore;
let step: Mounted;

const working = (pushToTalk = "Ctrl+Alt+D"): Config => ({
  ...defaults(),
  hotkeys: { ...defaults().hotkeys, pushToTalk },
});
const status = () => step.root.querySelector(".wz-status")!;
const q = (selector: string) => step.root.querySelector(selector)!;

async function show(w = working(), fetched = false) {
  step = mount(<DoneStep working={w} fetched={fetched} />);
  await settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  core = installFakeCore({ set_config: null, get_stt_ready: false, list_models: catalogue(true) });
});

afterEach(() => {
  step.unmount();
  core.uninstall();
  vi.useRealTimers();
});

describe("done step texts", () => {
  it("shows the push-to-talk binding in its display form", async () => {
    await show(working("Cmd+Shift+K"));
    expect(q("p strong").textContent).toBe("Cmd + Shift + K");
    expect(q("textarea").getAttribute("placeholder")).toBe("Click here, then hold Cmd + Shift + K and speak.");
    expect([...step.root.querySelectorAll(".wz-cap")].map((k) => k.textContent)).toEqual(["Cmd", "Shift", "K"]);
  });
});

describe("try-it settings", () => {
  it("are sent on entry and on every change of the working copy, and a failure is only logged", async () => {
    await show();
    expect(core.callsOf("set_config")).toEqual([{ config: working() }]);
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    core.on("set_config", () => {
      throw "config io error: disk full";
    });
    act(() => render(<DoneStep working={working("Alt+F8")} />, step.root));
    await settle();
    expect(core.callsOf("set_config")).toEqual([{ config: working() }, { config: working("Alt+F8") }]);
    expect(errors).toHaveBeenCalledWith("failed to register hotkeys for the try-it step");
    expect(status().textContent).toBe(PREPARING);
    errors.mockRestore();
  });
});

describe("readiness", () => {
  it("asks every 1.5 s until the engine is ready, then stops", async () => {
    const answers = [false, false, true];
    core.on("get_stt_ready", () => answers.shift());
    await show();
    expect(status().textContent).toBe(PREPARING);
    await advance(1500);
    expect(status().textContent).toBe(PREPARING);
    await advance(1500);
    expect(status().textContent).toBe(READY);
    await advance(6000);
    expect(core.callsOf("get_stt_ready")).toHaveLength(3);
  });

  it("counts a failed question as ready", async () => {
    core.on("get_stt_ready", () => {
      throw "no such command";
    });
    await show();
    expect(status().textContent).toBe(READY);
    await advance(4500);
    expect(core.callsOf("get_stt_ready")).toHaveLength(1);
  });
});

describe("without the active model", () => {
  it("says it is missing and where to get it, asks no more, and still follows a dictation", async () => {
    core.on("list_models", catalogue(false));
    await show();
    expect(status().textContent).toBe(MISSING);
    expect(status().className).toBe("wz-status error-line");
    await advance(6000);
    expect(core.callsOf("get_stt_ready")).toHaveLength(1);
    core.emit("pill:state", { state: "listening" });
    await settle();
    expect(status().textContent).toBe("Listening — keep talking…");
    core.emit("pill:state", { state: "idle" });
    await settle();
    expect(status().textContent).toBe(MISSING);
  });

  it.each([
    ["another model is missing", catalogue(true), false, PREPARING],
    ["the catalogue cannot be listed", () => { throw "no data folder"; }, false, PREPARING],
    ["the model was downloaded in the wizard (the engine starts with the first dictation)", catalogue(true), true, READY],
  ])("waits for the engine as before when %s", async (_, list, fetched, text) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    core.on("list_models", list);
    core.on("get_stt_ready", false);
    await show(working(), fetched);
    await advance(3000);
    expect(status().textContent).toBe(text);
    vi.restoreAllMocks();
  });
});

describe("status line", () => {
  it("follows the pill's states and the last error message", async () => {
    core.on("get_stt_ready", true);
    await show();
    const seen: [string, string][] = [];
    const steps: [string, unknown][] = [
      ["pill:state", { state: "listening" }],
      ["pill:state", { state: "transcribing" }],
      ["pill:state", { state: "Injecting" }], // not a state word: ignored
      ["pill:state", { state: "injecting" }],
      ["error", { code: "focus-changed", message: "Focus changed - text saved to History (tray > Open > History)" }],
      ["pill:state", { state: "error" }],
      ["pill:state", { state: "idle" }],
      ["pill:state", { state: "listening" }], // forgets the message
      ["pill:state", { state: "error" }],
      ["pill:state", { state: "idle" }],
    ];
    for (const [event, payload] of steps) {
      core.emit(event, payload);
      await settle();
      seen.push([status().textContent!, status().className.replace("wz-status ", "")]);
    }
    const focus = "Focus changed - text saved to History (tray > Open > History)";
    expect(seen).toEqual([
      ["Listening — keep talking…", "wz-accent"],
      ["Heard you — transcribing…", "wz-accent"],
      ["Heard you — transcribing…", "wz-accent"],
      ["Inserting text…", "wz-accent"],
      [focus, "error-line"],
      [focus, "error-line"],
      [focus, "error-line"],
      ["Listening — keep talking…", "wz-accent"],
      ["Something went wrong — try again.", "error-line"],
      [READY, "hint"],
    ]);
  });
});

describe("demonstration", () => {
  const hint = () => q(".wz-demo-hint").textContent;
  const output = () => q(".wz-demo-output").textContent;
  const pressed = () => step.root.querySelectorAll(".wz-cap-down").length;
  const bouncing = () => q(".wz-bars").classList.contains("wz-bars-live");

  it("loops through hold, release, reveal and pause", async () => {
    await show();
    const seen: unknown[] = [];
    const carets = () => step.root.querySelectorAll(".wz-caret").length;
    const look = () => seen.push([hint(), output(), pressed(), bouncing(), carets()]);
    look(); // 0: hold
    for (const ms of [2599, 1, 700, 515, 1285, 1199, 1]) {
      await advance(ms);
      look();
    }
    expect(seen).toEqual([
      ["hold & speak…", "", 3, true, 0],
      ["hold & speak…", "", 3, true, 0],
      ["let go", "", 0, false, 0],
      ["", "", 0, false, 1],
      ["", "On my way,", 0, false, 1],
      ["", "On my way, be there in ten minutes.", 0, false, 0],
      ["", "On my way, be there in ten minutes.", 0, false, 0],
      ["hold & speak…", "", 3, true, 0],
    ]);
    const delays = [...step.root.querySelectorAll<HTMLElement>(".wz-bar")].map((b) => b.style.animationDelay);
    const wave = ["0ms", "120ms", "240ms", "360ms", "480ms"];
    expect(delays).toEqual([...wave, ...wave, ...wave.slice(0, 4)]);
  });

  it("stops with the step", async () => {
    await show();
    step.unmount();
    expect(vi.getTimerCount()).toBe(0);
    step = mount(<p />); // for the common tear-down
  });
});
