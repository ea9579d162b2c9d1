import { expect, it } from "vitest";
import { linesWhileGrowing, measureContrast, pageOfFile, until } from "./core.mjs";
import { BASE_MODEL, coreTable, firstRunConfig, ONBOARDING_KEY, SMALL_MODEL } from "./fixtures.mjs";

const s = pageOfFile();

const stored = () => s.page.evaluate((key) => localStorage.getItem(key), ONBOARDING_KEY);

// Each step: its header, a line only it shows, and what the test does there.
const STEPS = [
  ["Welcome", "Speak anywhere on your PC and get clean, formatted text right where your cursor is."],
  ["Microphone", "✓ Microphone access granted"],
  ["Permissions", "✓ All permissions granted"],
  ["Hotkeys", "Click a field and press the new combo (at least one modifier). Esc leaves it unchanged."],
  ["Language", "Mixed / auto-detect", (page) => page.getByRole("radio", { name: /^Norsk/ }).check()],
  ["Model", "Detected hardware tier: "],
  ["Cleanup", "Ollama endpoint: http://localhost:11434"],
  ["Done", "Ready — hold the hotkey and speak."],
];

it("walks from Welcome to Finish and lands on the hub's General page", async () => {
  const fresh = firstRunConfig();
  const core = await s.open("/index.html", { handlers: coreTable(fresh) });
  const { page } = s;

  for (const [i, [title, line, act]] of STEPS.entries()) {
    await page.getByText(`Step ${i + 1} of 8 — ${title}`, { exact: true }).waitFor();
    await page.getByText(line, { exact: false }).first().waitFor();
    expect(await page.getByRole("button", { name: "Back" }).count()).toBe(i > 0 ? 1 : 0);
    await act?.(page);
    if (i < STEPS.length - 1) await page.getByRole("button", { name: "Continue" }).click();
  }
  expect(JSON.parse(await stored())).toMatchObject({ step: 7, stt: { language: "no" } });
  expect(core.callsOf("recommend_model")).toContainEqual({ language: "no" });
  // The done step makes the chosen hotkeys live for its try-it box.
  await until(() => core.callsOf("set_config").length === 1, "the try-it registration");
  expect(core.callsOf("set_config")[0].config.app.onboardingComplete).toBe(false);

  await page.getByRole("button", { name: "Finish" }).click();
  await page.getByRole("heading", { level: 1, name: "General" }).waitFor();
  const finish = core.callsOf("set_config").at(-1).config;
  expect(finish.app.onboardingComplete).toBe(true);
  expect(finish.stt.language).toBe("no");
  expect(await stored()).toBeNull();
});

it("stays on the done step with the error when the finish cannot be saved", async () => {
  const fresh = firstRunConfig();
  const progress = { step: 7, hotkeys: fresh.hotkeys, stt: fresh.stt };
  const table = coreTable(fresh, {
    set_config: ({ config }) => {
      if (config.app.onboardingComplete) throw "could not write settings.json: disk full";
      return config;
    },
  });
  const core = await s.open("/index.html", {
    handlers: table,
    storage: { [ONBOARDING_KEY]: JSON.stringify(progress) },
  });
  const { page } = s;
  await page.getByText("Step 8 of 8 — Done", { exact: true }).waitFor();
  await page.getByRole("button", { name: "Finish" }).click();
  await page.getByText("could not write settings.json: disk full").waitFor();
  expect(await page.getByText("Step 8 of 8 — Done", { exact: true }).count()).toBe(1);
  expect(JSON.parse(await stored()).step).toBe(7);
  expect(core.callsOf("set_config").length).toBeGreaterThanOrEqual(2);
});

/** Opens the wizard on step `index` (stored progress) in a window of `viewport`. */
async function openStep(index, viewport, overrides = {}) {
  const fresh = firstRunConfig();
  const progress = { step: index, hotkeys: fresh.hotkeys, stt: fresh.stt };
  return s.open("/index.html", {
    handlers: coreTable(fresh, overrides),
    storage: { [ONBOARDING_KEY]: JSON.stringify(progress) },
    viewport,
  });
}

const WINDOWS = [[{ width: 920, height: 640 }], [{ width: 760, height: 520 }]];

/** Whether the button can be pressed where it stands: on screen and not covered or cut off. */
function pressable(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    const inside = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
    const hit = document.elementFromPoint(x, y);
    return { inside, hit: !!hit && el.contains(hit), x, y };
  });
}

const LONG_ERROR =
  "The speech engine stopped while it was loading the model from the disk; it is started again for the next dictation, so try once more.";

it.each(WINDOWS)("keeps Back and Finish on screen on the done step with errors (%j)", async (viewport) => {
  const core = await openStep(7, viewport, {
    set_config: ({ config }) => {
      if (config.app.onboardingComplete) throw "could not write settings.json: the disk is full, so nothing was saved";
      return config;
    },
  });
  const { page } = s;
  await page.getByText("Ready — hold the hotkey and speak.").waitFor();
  await s.emit("error", { code: "stt", message: LONG_ERROR });
  await page.getByText(LONG_ERROR).waitFor();
  const back = page.getByRole("button", { name: "Back" });
  const finish = page.getByRole("button", { name: "Finish" });
  for (const button of [back, finish]) expect(await pressable(button)).toMatchObject({ inside: true, hit: true });

  // Pressed where it stands, as a user does: nothing scrolls it into view first.
  const at = await pressable(finish);
  await page.mouse.click(at.x, at.y);
  await page.getByText("could not write settings.json").waitFor();
  for (const button of [back, finish]) expect(await pressable(button)).toMatchObject({ inside: true, hit: true });
  const again = await pressable(finish);
  const tries = core.callsOf("set_config").filter((a) => a.config.app.onboardingComplete).length;
  await page.mouse.click(again.x, again.y);
  await until(
    () => core.callsOf("set_config").filter((a) => a.config.app.onboardingComplete).length === tries + 1,
    "Finish pressed again retries",
  );
});

const MISSING =
  "The speech model isn’t downloaded yet — get it in the Model step (Back), or later in Settings > Models.";

// Without the active model the engine never gets ready: the step says where to get the
// model, with the wizard's buttons still where a click reaches them.
it.each(WINDOWS)("says on the done step that the model is missing (%j)", async (viewport) => {
  const core = await openStep(7, viewport, {
    list_models: [{ ...BASE_MODEL, downloaded: false }, SMALL_MODEL],
    get_stt_ready: false,
  });
  const { page } = s;
  await page.getByText(MISSING).waitFor();
  expect(await page.getByText("Preparing the speech engine", { exact: false }).count()).toBe(0);
  for (const name of ["Back", "Finish"])
    expect(await pressable(page.getByRole("button", { name }))).toMatchObject({ inside: true, hit: true });
  expect(core.callsOf("get_stt_ready").length).toBeLessThanOrEqual(2);
});

it.each(WINDOWS)("keeps the recommended model's size on one line (%j)", async (viewport) => {
  await openStep(5, viewport, { recommend_model: { ...SMALL_MODEL, sizeBytes: 189792256 } });
  await s.page.getByRole("button", { name: "Download & use (181 MB)" }).waitFor();
  const lines = await linesWhileGrowing(s.page, { selector: ".wz-model", text: "181 MB", grow: "strong" });
  expect(lines).toBe(1);
});

it.each([
  [3, "Push-to-talk"],
  [4, "Another language"],
  [7, "Ready — hold the hotkey and speak."],
])("draws the fields and buttons of step %i clearly enough", async (index, line) => {
  await openStep(index, { width: 920, height: 640 });
  await s.page.getByText(line).first().waitFor();
  const { boundaries } = await s.page.evaluate(measureContrast);
  expect(boundaries.length).toBeGreaterThan(1);
  for (const [what, r] of boundaries) expect(r, what).toBeGreaterThanOrEqual(3);
});
