import { describe, expect, it } from "vitest";
import { linesWhileGrowing, measureContrast, pageOfFile, until } from "./core.mjs";
import { BASE_MODEL, coreTable, onboardedConfig, SMALL_MODEL } from "./fixtures.mjs";

const s = pageOfFile();

/** Opens the hub on `tab` with a core answering from the default table and `overrides`. */
async function openHub(tab, overrides = {}) {
  const core = await s.open("/index.html", { handlers: coreTable(onboardedConfig(), overrides) });
  const { page } = s;
  await page.getByRole("heading", { level: 1, name: "General" }).waitFor();
  if (tab !== "General") {
    await page.getByRole("navigation").getByRole("button", { name: tab, exact: true }).click();
    await page.getByRole("heading", { level: 1, name: tab }).waitFor();
  }
  return core;
}

const savedConfigs = (core) => core.callsOf("set_config").map((a) => a.config);

/** Lets calls the page has already made reach the core: one more round trip after them. */
const flush = () => s.page.evaluate(() => new Promise((done) => setTimeout(done, 0)));

describe("General", () => {
  it("captures Control+Space in the push-to-talk field and saves it once accepted", async () => {
    const core = await openHub("General");
    const field = s.page.getByLabel("Push-to-talk", { exact: true });
    await until(() => core.callsOf("get_hotkey_status").length === 1, "the first status");
    await field.click();
    await until(() => core.callsOf("suspend_hotkeys").length === 1, "hotkeys suspended on focus");
    await s.page.keyboard.press("Control+Space");
    await until(() => savedConfigs(core).length === 1, "the save");
    expect(core.callsOf("validate_hotkey")).toEqual([{ binding: "Ctrl+Space" }]);
    expect(savedConfigs(core)[0].hotkeys).toEqual({ ...onboardedConfig().hotkeys, pushToTalk: "Ctrl+Space" });
    expect(await field.inputValue()).toBe("Ctrl + Space");
    await until(() => core.callsOf("resume_hotkeys").length >= 1, "hotkeys resumed on blur");
    await until(() => core.callsOf("get_hotkey_status").length === 2, "the status after the save");
    await s.page.getByText("Push-to-talk: registered", { exact: true }).waitFor();
  });

  it("shows a rejected combination with its trimmed error and saves nothing", async () => {
    const core = await openHub("General", {
      validate_hotkey: ({ binding }) => {
        throw `hotkey "${binding}" is taken by another program, if you feel like it pick another`;
      },
    });
    const field = s.page.getByLabel("Toggle", { exact: true });
    await field.click();
    await s.page.keyboard.press("Control+Shift+K");
    const alert = s.page.getByRole("alert").filter({ hasText: 'hotkey "Ctrl+Shift+K"' });
    await alert.waitFor();
    expect(await alert.textContent()).toBe('hotkey "Ctrl+Shift+K" is taken by another program');
    expect(await field.inputValue()).toBe("Ctrl + Shift + K");
    expect(await field.evaluate((el) => el === document.activeElement)).toBe(true);
    await flush();
    expect(savedConfigs(core)).toEqual([]);
  });

  it("lets Tab and Shift+Tab walk through the hotkey fields without capturing them", async () => {
    const core = await openHub("General");
    const ptt = s.page.getByLabel("Push-to-talk", { exact: true });
    const toggle = s.page.getByLabel("Toggle", { exact: true });
    const focused = (field) => field.evaluate((el) => el === document.activeElement);
    await ptt.click();
    await s.page.keyboard.press("Tab");
    expect(await focused(toggle)).toBe(true);
    await s.page.keyboard.press("Shift+Tab");
    expect(await focused(ptt)).toBe(true);
    await s.page.keyboard.press("Escape");
    expect(await focused(ptt)).toBe(false);
    await flush();
    expect(core.callsOf("validate_hotkey")).toEqual([]);
    expect(savedConfigs(core)).toEqual([]);
    expect(await ptt.inputValue()).toBe("Ctrl + Alt + D");
  });

  it("saves vocabulary hints trimmed, without empty items, on blur", async () => {
    const core = await openHub("General");
    const hints = s.page.getByLabel("Vocabulary hints", { exact: true });
    await hints.fill("  Tavlo ,Supabase,, kubectl  ,");
    await flush();
    expect(savedConfigs(core)).toEqual([]);
    await hints.blur();
    await until(() => savedConfigs(core).length === 1, "the save on blur");
    expect(savedConfigs(core)[0].stt.vocabHints).toEqual(["Tavlo", "Supabase", "kubectl"]);
  });
});

describe("Privacy", () => {
  const RANGE_ERROR = "Enter a number of days between 1 and 365.";

  it.each([
    ["400", null],
    ["0", null],
    ["", null],
    ["7.9", 7],
    ["45 days", 45],
    ["365", 365],
  ])("retention text %j (saved as %j)", async (text, days) => {
    const core = await openHub("Privacy");
    const field = s.page.getByLabel("Retention (days)", { exact: true });
    expect(await field.inputValue()).toBe("30");
    await field.fill(text);
    await field.blur();
    const error = s.page.getByText(RANGE_ERROR, { exact: true });
    if (days === null) {
      await error.waitFor();
      expect(await error.getAttribute("role")).toBe("alert");
      await flush();
      expect(savedConfigs(core)).toEqual([]);
    } else {
      await until(() => savedConfigs(core).length === 1, "the save");
      expect(savedConfigs(core)[0].history.retentionDays).toBe(days);
      expect(await error.count()).toBe(0);
    }
  });
});

describe("Models", () => {
  it("shows a download's progress bar until the core reports 100 %", async () => {
    let finish;
    const core = await openHub("Models", {
      download_model: () => new Promise((done) => (finish = done)),
    });
    const { page } = s;
    await page.getByText("Detected: CPU · 16 GB RAM — recommended model highlighted below.").waitFor();
    const row = page.getByRole("row").filter({ hasText: SMALL_MODEL.displayName });
    await row.getByRole("button", { name: "Download" }).click();
    await until(() => core.callsOf("download_model").length === 1, "the download");
    expect(core.callsOf("download_model")).toEqual([{ id: SMALL_MODEL.id }]);

    await s.emit("model:progress", { id: SMALL_MODEL.id, pct: 40 });
    const bar = row.getByRole("progressbar");
    await bar.waitFor();
    expect(await bar.evaluate((el) => el.value ?? Number(el.getAttribute("aria-valuenow")))).toBe(40);
    await row.getByRole("button", { name: "Downloading… 40%" }).waitFor();

    const listed = core.callsOf("list_models").length;
    await s.emit("model:progress", { id: SMALL_MODEL.id, pct: 100 });
    await bar.waitFor({ state: "detached" });
    await until(() => core.callsOf("list_models").length > listed, "the list refreshed");
    finish(null);
  });
});

describe("Models without the active model's file", () => {
  it("offers its download and says it is missing", async () => {
    const missing = { ...BASE_MODEL, downloaded: false };
    const core = await openHub("Models", { list_models: [missing, SMALL_MODEL] });
    const row = s.page.getByRole("row").filter({ hasText: BASE_MODEL.displayName });
    await row.getByText("The active model isn’t downloaded yet — download it to dictate.").waitFor();
    await row.getByRole("button", { name: "Download" }).click();
    await until(() => core.callsOf("download_model").length === 1, "the download");
    expect(core.callsOf("download_model")).toEqual([{ id: BASE_MODEL.id }]);
  });
});

describe("Models table", () => {
  it("draws each row's cells as one row of a table, line for line", async () => {
    await openHub("Models");
    const rows = s.page.locator(".models-table tr");
    await s.page.getByRole("button", { name: "Download" }).waitFor();
    const cells = await rows.evaluateAll((trs) =>
      trs.map((tr) =>
        [...tr.children].map((td) => {
          const r = td.getBoundingClientRect();
          return { display: getComputedStyle(td).display, top: r.top, bottom: r.bottom };
        }),
      ),
    );
    expect(cells).toHaveLength(3);
    for (const row of cells) {
      expect(row.map((c) => c.display)).toEqual(["table-cell", "table-cell", "table-cell"]);
      expect(new Set(row.map((c) => c.top)).size).toBe(1);
      expect(new Set(row.map((c) => c.bottom)).size).toBe(1);
    }
  });

  it.each([[{ width: 920, height: 640 }], [{ width: 760, height: 520 }]])(
    "keeps a size on one line whatever the name's length (%j)",
    async (viewport) => {
      await s.open("/index.html", { handlers: coreTable(onboardedConfig()), viewport });
      await s.page.getByRole("heading", { level: 1, name: "General" }).waitFor();
      await s.page.getByRole("navigation").getByRole("button", { name: "Models", exact: true }).click();
      await s.page.getByRole("button", { name: "Download" }).waitFor();
      const lines = await linesWhileGrowing(s.page, {
        selector: ".models-table tbody tr:last-child",
        text: "1.5 GB",
        grow: ".model-name",
      });
      expect(lines).toBe(1);
    },
  );
});

describe("History", () => {
  it("asks for the list once per change of the search text, 50 rows each", async () => {
    const core = await openHub("History");
    await until(() => core.callsOf("list_history").length === 1, "the first list");
    await s.page.getByPlaceholder("Search history…").pressSequentially("mee");
    await until(() => core.callsOf("list_history").length === 4, "one list per key");
    await flush();
    expect(core.callsOf("list_history")).toEqual(
      ["", "m", "me", "mee"].map((query) => ({ query, limit: 50 })),
    );
  });

  it.each([
    ["cancelled sends nothing", false, []],
    ["confirmed clears and lists again", true, [{}]],
  ])("Clear all %s", async (_name, confirmed, deletes) => {
    const core = await openHub("History");
    await until(() => core.callsOf("list_history").length === 1, "the first list");
    const asked = [];
    s.page.once("dialog", (d) => {
      asked.push(d.message());
      return confirmed ? d.accept() : d.dismiss();
    });
    await s.page.getByRole("button", { name: "Clear all" }).click();
    expect(asked).toEqual(["Delete all transcript history? This cannot be undone."]);
    if (confirmed) await until(() => core.callsOf("list_history").length === 2, "the list again");
    await flush();
    expect(core.callsOf("delete_history")).toEqual(deletes);
  });
});

describe("Contrast", () => {
  const ITEM = {
    id: 1,
    timestamp: 1700000000,
    rawTranscript: "um hello",
    cleanedText: "Hello.",
    language: "en",
    targetApp: "",
    durationMs: 900,
  };
  it.each(["General", "Models", "Cleanup", "Privacy", "History", "About"])(
    "draws the controls and small labels of %s clearly enough",
    async (tab) => {
      await openHub(tab, { list_history: [ITEM] });
      if (tab === "Models") await s.page.getByRole("button", { name: "Download" }).waitFor();
      if (tab === "History") await s.page.getByRole("button", { name: "Re-inject raw" }).waitFor();
      const { boundaries, texts } = await s.page.evaluate(measureContrast);
      expect(boundaries.length).toBeGreaterThan(0);
      for (const [what, r] of boundaries) expect(r, what).toBeGreaterThanOrEqual(3);
      if (tab === "Models") expect(texts.length).toBe(5);
      for (const [what, r] of texts) expect(r, what).toBeGreaterThanOrEqual(4.5);
    },
  );
});
