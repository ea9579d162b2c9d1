import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type Args, type FakeCore } from "../../test/fake-core";
import { byText, mount, settle, type Mounted } from "../../test/render";
import type { HistoryItem } from "../../lib/types";
import { HistoryPage } from "./HistoryPage";
import { click, typeInto } from "./testing";

const item = (id: number, cleanedText: string, more: Partial<HistoryItem> = {}): HistoryItem => ({
  id,
  timestamp: 1700000000 + id,
  rawTranscript: `um ${cleanedText.toLowerCase()}`,
  cleanedText,
  language: "en",
  targetApp: "",
  durationMs: 1200,
  ...more,
});

const ITEMS = [item(2, "Second note."), item(1, "First note.", { language: "" })];

let core: FakeCore;
let page: Mounted;

const search = () => page.root.querySelector<HTMLInputElement>('input[aria-label="Search history"]')!;
const entry = (text: string) =>
  [...page.root.querySelectorAll("li")].find((li) => li.querySelector(".history-text")?.textContent === text)!;
const texts = () => [...page.root.querySelectorAll(".history-text")].map((p) => p.textContent);

beforeEach(async () => {
  core = installFakeCore({ list_history: () => ITEMS, delete_history: 1, reinject_history: null });
  page = mount(<HistoryPage />);
  await settle();
});

afterEach(() => {
  page.unmount();
  core.uninstall();
  vi.restoreAllMocks();
});

describe("listing and searching", () => {
  it("starts with the empty query and lists items in the order received", () => {
    expect(core.callsOf("list_history")).toEqual([{ query: "", limit: 50 }]);
    expect(texts()).toEqual(["Second note.", "First note."]);
    expect(search().placeholder).toBe("Search history…");
  });

  it("asks once per change of the search text, each time with limit 50", async () => {
    for (const text of ["n", "no", "not", "no"]) typeInto(search(), text);
    await settle();
    expect(core.callsOf("list_history")).toEqual([
      { query: "", limit: 50 },
      { query: "n", limit: 50 },
      { query: "no", limit: 50 },
      { query: "not", limit: 50 },
      { query: "no", limit: 50 },
    ]);
  });

  it("shows the answer to the newest search even when an older one answers later", async () => {
    const slow = deferred<HistoryItem[]>();
    core.on("list_history", ({ query }: Args) => (query === "s" ? slow.promise : [item(9, "Latest.")]));
    typeInto(search(), "s");
    typeInto(search(), "se");
    await settle();
    slow.resolve([item(8, "Stale.")]);
    await settle();
    expect(texts()).toEqual(["Latest."]);
  });

  it.each([
    ["before the first answer", () => deferred().promise, "Loading history…"],
    ["for an empty list", () => [], "No history yet."],
    ["for a failure", () => { throw "no such table: history"; }, "no such table: history"],
  ])("reads its own text %s", async (_when, answer, text) => {
    page.unmount();
    core.on("list_history", answer);
    page = mount(<HistoryPage />);
    await settle();
    expect(page.root.querySelector(".history-list")).toBeNull();
    expect(page.root.textContent).toContain(text);
  });
});

describe("clear all", () => {
  it("sends nothing when the confirmation is cancelled", () => {
    const ask = vi.spyOn(window, "confirm").mockReturnValue(false);
    const before = core.calls.length;
    click(byText(page.root, "button", "Clear all"));
    expect(ask).toHaveBeenCalledWith("Delete all transcript history? This cannot be undone.");
    expect(core.calls).toHaveLength(before);
  });

  it("deletes every row when confirmed, then lists again with the current query", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    typeInto(search(), "note");
    await settle();
    core.on("list_history", []);
    click(byText(page.root, "button", "Clear all"));
    await settle();
    expect(core.calls.slice(-2)).toEqual([
      { cmd: "delete_history", args: {} },
      { cmd: "list_history", args: { query: "note", limit: 50 } },
    ]);
    expect(page.root.textContent).toContain("No history yet.");
  });

  it("shows a failed clear above the list", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    core.on("delete_history", () => {
      throw "database is locked";
    });
    click(byText(page.root, "button", "Clear all"));
    await settle();
    const alert = page.root.querySelector('[role="alert"]');
    expect(alert?.textContent).toBe("database is locked");
    expect(alert?.nextElementSibling?.className).toBe("history-list");
  });
});

describe("an item", () => {
  it("shows its moment, language in capitals and text, and its raw transcript on demand", () => {
    const li = entry("Second note.");
    expect(li.querySelector(".history-meta")?.textContent).toBe(
      new Date((1700000000 + 2) * 1000).toLocaleString() + "EN",
    );
    expect(entry("First note.").querySelectorAll(".history-meta span")).toHaveLength(1);
    click(byText(li, "button", "show raw"));
    expect(li.querySelector(".history-raw")?.textContent).toBe("um second note.");
    click(byText(li, "button", "hide raw"));
    expect(li.querySelector(".history-raw")).toBeNull();
  });

  it.each([
    ["Re-inject", "reinject_history", { id: 2 }],
    ["Re-inject raw", "reinject_history", { id: 2, useRaw: true }],
    ["Delete", "delete_history", { id: 2 }],
  ])("%s is busy while it runs and shows its failure in the item", async (label, cmd, args) => {
    const call = deferred();
    core.on(cmd, () => call.promise);
    click(byText(entry("Second note."), "button", label));
    await settle();
    expect(core.callsOf(cmd)).toEqual([args]);
    const disabled = (text: string) => [...entry(text).querySelectorAll<HTMLButtonElement>(".row-actions button")].map((b) => b.disabled);
    expect(disabled("Second note.")).toEqual([true, true, true, true]);
    expect(disabled("First note.")).toEqual([false, false, false, false]);

    call.reject("an injection is already in progress");
    await settle();
    expect(disabled("Second note.")).toEqual([false, false, false, false]);
    expect(entry("Second note.").querySelector('[role="alert"]')?.textContent).toBe("an injection is already in progress");
    expect(page.root.querySelectorAll('[role="alert"]')).toHaveLength(1);

    core.on(cmd, null);
    click(byText(entry("Second note."), "button", label));
    await settle();
    expect(entry("Second note.").querySelector('[role="alert"]')).toBeNull();
  });

  it("lists again with the current query after a delete", async () => {
    typeInto(search(), "first");
    await settle();
    click(byText(entry("Second note."), "button", "Delete"));
    await settle();
    expect(core.calls.slice(-2)).toEqual([
      { cmd: "delete_history", args: { id: 2 } },
      { cmd: "list_history", args: { query: "first", limit: 50 } },
    ]);
  });

  it.each([
    ["accepted", () => Promise.resolve()],
    ["refused", () => Promise.reject(new DOMException("denied", "NotAllowedError"))],
  ])("copies the cleaned text; a %s write changes nothing on the page", async (_name, write) => {
    const writeText = vi.fn(write);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const before = page.root.innerHTML;
    click(byText(entry("First note."), "button", "Copy"));
    await settle();
    expect(writeText).toHaveBeenCalledWith("First note.");
    expect(page.root.innerHTML).toBe(before);
    expect(core.calls).toHaveLength(1);
  });
});
