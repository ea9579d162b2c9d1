import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../../test/fake-core";
import { byText, mount, settle, type Mounted } from "../../test/render";
import type { ModelListEntry } from "../../lib/types";
import { ModelsPage } from "./ModelsPage";
import { click } from "./testing";

const entry = (id: string, flags: Partial<ModelListEntry> = {}): ModelListEntry => ({
  id,
  displayName: id.toUpperCase(),
  sizeBytes: 59721011,
  multilingual: false,
  recommended: false,
  downloaded: false,
  active: false,
  ...flags,
});

const CATALOGUE = [
  entry("base", { active: true, downloaded: true, recommended: true }),
  entry("small", { downloaded: true, multilingual: true, sizeBytes: 1610612736 }),
  entry("large", { multilingual: true }),
];

let core: FakeCore;
let page: Mounted;

const rowOf = (name: string) =>
  [...page.root.querySelectorAll("tbody tr")].find((r) => r.querySelector(".model-name")?.textContent === name)!;
const buttons = (name: string) => [...rowOf(name).querySelectorAll("button")].map((b) => b.textContent);

beforeEach(async () => {
  core = installFakeCore({
    get_hardware_tier: { tier: "cpu-typical", gpu: "", ram: 17179869184, os: "linux" },
    list_models: () => CATALOGUE,
    download_model: null,
    select_model: null,
    delete_model: null,
  });
  page = mount(<ModelsPage />);
  await settle();
});

afterEach(() => {
  page.unmount();
  core.uninstall();
});

describe("models page", () => {
  it("shows the hardware line and one row per entry with its badges, size and actions", () => {
    expect(page.root.querySelector(".hardware-line")?.textContent).toBe(
      "Detected: CPU · 16 GB RAM — recommended model highlighted below.",
    );
    expect([...page.root.querySelectorAll("th")].map((th) => th.textContent)).toEqual(["Model", "Size", ""]);
    const table = [...page.root.querySelectorAll("tbody tr")].map((r) => ({
      badges: [...r.querySelectorAll(".badge")].map((b) => b.textContent),
      size: r.children[1].textContent,
      actions: r.children[2].textContent,
      active: r.classList.contains("active"),
    }));
    expect(table).toEqual([
      { badges: ["Recommended", "Active", "Downloaded"], size: "57 MB", actions: "Active", active: true },
      { badges: ["Multilingual", "Downloaded"], size: "1.5 GB", actions: "UseDelete", active: false },
      { badges: ["Multilingual"], size: "57 MB", actions: "Download", active: false },
    ]);
    expect(core.callsOf("get_hardware_tier")).toHaveLength(1);
  });

  it("offers the active model's download when its file is missing, and says so", async () => {
    page.unmount();
    let catalogue = [entry("base", { active: true, recommended: true }), entry("small", { downloaded: true })];
    core.on("list_models", () => catalogue);
    core.on("download_model", () => {
      catalogue = [entry("base", { active: true, recommended: true, downloaded: true }), catalogue[1]];
      return null;
    });
    page = mount(<ModelsPage />);
    await settle();
    const missing = "The active model isn’t downloaded yet — download it to dictate.";
    expect(rowOf("BASE").children[0].textContent).toBe(`BASERecommendedActive${missing}`);
    expect(buttons("BASE")).toEqual(["Download"]);
    click(byText(rowOf("BASE"), "button", "Download"));
    await settle();
    expect(core.callsOf("download_model")).toEqual([{ id: "base" }]);
    expect(rowOf("BASE").children[2].textContent).toBe("Active");
    expect(page.root.textContent).not.toContain(missing);
  });

  it("shows the loading texts before the first answers", async () => {
    page.unmount();
    core.on("get_hardware_tier", () => deferred().promise);
    core.on("list_models", () => deferred().promise);
    page = mount(<ModelsPage />);
    await settle();
    expect(page.root.textContent).toBe("Detecting hardware…Loading models…");
  });

  it("removes the progress bar and lists again when a download reaches 100 %", async () => {
    const download = deferred();
    core.on("download_model", () => download.promise);
    click(byText(rowOf("LARGE"), "button", "Download"));
    await settle();
    expect(core.callsOf("download_model")).toEqual([{ id: "large" }]);
    expect(rowOf("LARGE").querySelector("progress")?.value).toBe(0);
    expect(buttons("LARGE")).toEqual(["Downloading… 0%"]);

    core.emit("model:progress", { id: "large", pct: 42 });
    core.emit("model:progress", { id: "other", pct: 7 });
    await settle();
    expect(rowOf("LARGE").querySelector("progress")?.value).toBe(42);
    expect(buttons("LARGE")).toEqual(["Downloading… 42%"]);
    expect((rowOf("LARGE").querySelector("button") as HTMLButtonElement).disabled).toBe(true);

    const lists = core.callsOf("list_models").length;
    core.on("list_models", () => [CATALOGUE[0], CATALOGUE[1], entry("large", { downloaded: true })]);
    core.emit("model:progress", { id: "large", pct: 100 });
    await settle();
    expect(rowOf("LARGE").querySelector("progress")).toBeNull();
    expect(core.callsOf("list_models")).toHaveLength(lists + 1);
    expect(buttons("LARGE")).toEqual(["Use", "Delete"]);
  });

  it.each([
    ["Use", "select_model", "SMALL"],
    ["Delete", "delete_model", "SMALL"],
    ["Download", "download_model", "LARGE"],
  ])("%s: a failure goes into its row, is cleared by the next try, and the row is usable again", async (label, cmd, row) => {
    core.on(cmd, () => {
      throw "download failed: HTTP 503";
    });
    click(byText(rowOf(row), "button", label));
    await settle();
    expect(rowOf(row).querySelector('[role="alert"]')?.textContent).toBe("download failed: HTTP 503");
    expect(rowOf(row).querySelector("progress")).toBeNull();
    expect(page.root.querySelectorAll('[role="alert"]')).toHaveLength(1);

    const pending = deferred();
    core.on(cmd, () => pending.promise);
    click(byText(rowOf(row), "button", label));
    await settle();
    expect(rowOf(row).querySelector('[role="alert"]')).toBeNull();
    expect([...rowOf(row).querySelectorAll("button")].every((b) => b.disabled)).toBe(true);
    const lists = core.callsOf("list_models").length;
    pending.resolve(null);
    await settle();
    expect(core.callsOf("list_models")).toHaveLength(lists + 1);
    expect([...rowOf(row).querySelectorAll("button")].some((b) => b.disabled)).toBe(false);
  });

  it("shows a list failure above the table and clears it with the next success", async () => {
    core.on("list_models", () => {
      throw "database is locked";
    });
    click(byText(rowOf("SMALL"), "button", "Use"));
    await settle();
    const alert = page.root.querySelector('[role="alert"]');
    expect(alert?.textContent).toBe("database is locked");
    expect(alert?.nextElementSibling?.tagName).toBe("TABLE");

    core.on("list_models", () => CATALOGUE);
    click(byText(rowOf("SMALL"), "button", "Use"));
    await settle();
    expect(page.root.querySelector('[role="alert"]')).toBeNull();
  });

  it("ignores answers and events that arrive after the page is gone", async () => {
    const download = deferred();
    core.on("download_model", () => download.promise);
    click(byText(rowOf("LARGE"), "button", "Download"));
    await settle();
    page.unmount();
    const calls = core.calls.length;
    const errors = vi.spyOn(console, "error");
    core.emit("model:progress", { id: "large", pct: 100 });
    download.reject("download failed: HTTP 500");
    await settle();
    expect(core.calls).toHaveLength(calls);
    expect(errors).not.toHaveBeenCalled();
    page = mount(<div />);
  });
});
