import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { deferred, installFakeCore, type Args, type FakeCore } from "../../test/fake-core";
import { byText, mount, settle, type Mounted } from "../../test/render";
import type { ModelListEntry } from "../../lib/types";
import { click } from "../pages/testing";
import { ModelStep } from "./ModelStep";

const row = (flags: Partial<ModelListEntry> = {}): ModelListEntry => ({
  id: "nb-small",
  displayName: "NB-Vadader Small",
  sizeBytes: 1610612736,
  multilingual: true,
  recommended: true,
  downloaded: false,
  active: false,
  ...flags,
});

const NOTE = "One-time download. You can also change models anytime in Settings > Models.";
const READY = "✓ Ready to go — this model is active. No download needed.";

let core: FakeCore;
let step: Mounted;
let selected: string[];
// What the catalogue holds now: the core's answer follows select_model.
let current: ModelListEntry;

const text = () => step.root.textContent!;
const button = (label: string) => byText(step.root, "button", label);
const alert = () => step.root.querySelector("[role=alert]")?.textContent ?? null;

async function show(language = "no") {
  step = mount(<ModelStep language={language} onSelected={(id) => selected.push(id)} />);
  await settle();
}

beforeEach(() => {
  selected = [];
  current = row();
  core = installFakeCore({
    get_hardware_tier: { tier: "nvidia", gpu: "RTX", ram: 0, os: "linux" },
    recommend_model: () => current,
    select_model: ({ id }: Args) => {
      current = { ...current, downloaded: true, active: current.id === id };
      return null;
    },
    download_model: () => {
      current = { ...current, downloaded: true };
      return null;
    },
  });
});

afterEach(() => {
  step.unmount();
  core.uninstall();
});

describe("model step", () => {
  it("offers the download of an active model whose file is missing", async () => {
    current = row({ active: true });
    await show();
    expect(text()).not.toContain(READY);
    click(button("Download & use (1.5 GB)"));
    await settle();
    expect(core.callsOf("download_model")).toEqual([{ id: "nb-small" }]);
    expect(text()).toContain(READY);
  });

  it("shows the tier and the recommendation once they arrive", async () => {
    const tier = deferred();
    const rec = deferred();
    core.on("get_hardware_tier", () => tier.promise);
    core.on("recommend_model", () => rec.promise);
    await show();
    expect(text()).toContain("Detecting hardware…");
    expect(text()).toContain("Choosing the best model for your language…");
    tier.resolve({ tier: "cpu-weak", gpu: "", ram: 0, os: "linux" });
    rec.resolve(row());
    await settle();
    expect(text()).toContain("Detected hardware tier: cpu-weak.");
    expect(step.root.querySelector("strong")!.textContent).toBe("cpu-weak");
    expect(text()).toContain("Recommended for your language: NB-Vadader Small (1.5 GB)");
    expect(core.callsOf("recommend_model")).toEqual([{ language: "no" }]);
  });

  it.each([
    ["active", { downloaded: true, active: true }, READY, []],
    ["downloaded", { downloaded: true }, null, ["Use NB-Vadader Small"]],
    ["not downloaded", {}, NOTE, ["Download & use (1.5 GB)"]],
  ])("a row that is %s", async (_, flags, line, buttons) => {
    current = row(flags);
    await show();
    if (line) expect(text()).toContain(line);
    expect([...step.root.querySelectorAll("button")].map((b) => b.textContent)).toEqual(buttons);
  });

  it("uses a downloaded model: selects it, takes it into the working copy and shows it active", async () => {
    current = row({ downloaded: true });
    await show();
    click(button("Use NB-Vadader Small"));
    await settle();
    expect(core.callsOf("select_model")).toEqual([{ id: "nb-small" }]);
    expect(selected).toEqual(["nb-small"]);
    expect(core.callsOf("recommend_model")).toHaveLength(2);
    expect(text()).toContain(READY);
  });

  it("downloads with progress from its own events, then uses the model", async () => {
    const download = deferred();
    core.on("download_model", () => download.promise);
    await show();
    click(button("Download & use (1.5 GB)"));
    await settle();
    const downloading = () => step.root.querySelector("button")!;
    expect(downloading().textContent).toBe("Downloading… 0%");
    expect(downloading().hasAttribute("disabled")).toBe(true);
    core.emit("model:progress", { id: "nb-small", pct: 42 });
    core.emit("model:progress", { id: "base.en-q5", pct: 90 });
    await settle();
    expect(downloading().textContent).toBe("Downloading… 42%");
    core.emit("model:progress", { id: "nb-small", pct: 100 });
    await settle();
    expect(downloading().textContent).toBe("Downloading…");
    current = { ...current, downloaded: true };
    download.resolve(null);
    await settle();
    expect(core.callsOf("download_model")).toEqual([{ id: "nb-small" }]);
    expect(core.callsOf("select_model")).toEqual([{ id: "nb-small" }]);
    expect(selected).toEqual(["nb-small"]);
    expect(text()).toContain(READY);
  });

  it.each([
    ["recommend_model", `recommended model "nb-large" not in registry`, {}, false],
    ["download_model", "download failed: HTTP 503", {}, true],
    ["select_model", "config io error: read-only file system", { downloaded: true }, true],
  ])("shows a failed %s in its error line", async (cmd, failure, flags, press) => {
    core.on(cmd, () => {
      throw failure;
    });
    current = row(flags);
    await show();
    if (press) click(step.root.querySelector("button")!);
    await settle();
    expect(alert()).toBe(failure);
    expect(selected).toEqual([]);
    if (press) expect(step.root.querySelector("button")!.hasAttribute("disabled")).toBe(false);
  });

  it("clears the error line when a download starts again", async () => {
    core.on("download_model", () => {
      throw "download failed: HTTP 503";
    });
    await show();
    click(button("Download & use (1.5 GB)"));
    await settle();
    expect(alert()).toBe("download failed: HTTP 503");
    click(button("Download & use (1.5 GB)"));
    expect(alert()).toBeNull();
  });
});
