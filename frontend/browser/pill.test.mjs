import { beforeEach, describe, expect, it } from "vitest";
import { pageOfFile } from "./core.mjs";

// The pill window's size: the 200 x 44 pill sits centred in it.
const WINDOW = { width: 220, height: 56 };
const ACCENT = "rgb(43, 122, 158)";

const s = pageOfFile({ clock: true });
let core;

beforeEach(async () => {
  core = await s.open("/pill.html", { viewport: WINDOW });
  await pill().waitFor();
  // From here on the page's time moves only when a test moves it.
  await s.page.clock.pauseAt((await s.page.evaluate(() => Date.now())) + 1000);
});

const pill = () => s.page.locator("#root > .pill");

// Height transitions jump to their end, so what is measured is what stays drawn.
async function settled(locator) {
  await locator.evaluateAll((els) => {
    for (const el of els) for (const t of el.getAnimations()) t.finish();
  });
}

function box(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
}

function styleOf(locator, names, pseudo = null) {
  return locator.evaluate(
    (el, [n, p]) => {
      const cs = getComputedStyle(el, p);
      return Object.fromEntries(n.map((k) => [k, cs.getPropertyValue(k)]));
    },
    [names, pseudo],
  );
}

describe("the pill page in a browser", () => {
  it("is a transparent page with nothing drawn while idle", async () => {
    const { page } = s;
    expect(await page.title()).toBe("Tavlo Vadader Pill");
    expect(await page.locator("html").getAttribute("lang")).toBe("en");
    expect(await page.evaluate(() => [...document.body.children].map((e) => e.id))).toEqual(["root"]);
    for (const sel of ["html", "body"]) {
      expect(await styleOf(page.locator(sel), ["background-color", "margin-top"])).toEqual({
        "background-color": "rgba(0, 0, 0, 0)",
        "margin-top": "0px",
      });
    }
    expect(await pill().getAttribute("class")).toBe("pill pill-idle");
    expect(await styleOf(pill(), ["background-color", "border-top-color", "box-shadow"])).toEqual({
      "background-color": "rgba(0, 0, 0, 0)",
      "border-top-color": "rgba(0, 0, 0, 0)",
      "box-shadow": "none",
    });
  });

  it("draws a centred 200 x 44 pill with twelve level bars while listening", async () => {
    await s.emit("pill:state", { state: "listening" });
    for (const rms of [0, 0.25, 0.5, 0.8, "x", -1]) await s.emit("mic:level", { rms });
    const bars = pill().locator(".pill-waveform > .pill-bar");
    await settled(bars);
    expect(await box(pill())).toEqual({ x: 10, y: 6, width: 200, height: 44 });
    expect(await styleOf(pill(), ["border-top-color", "background-color", "pointer-events"])).toEqual({
      "border-top-color": "rgba(43, 122, 158, 0.45)",
      "background-color": "rgba(12, 12, 13, 0.86)",
      "pointer-events": "none",
    });
    const drawn = await bars.evaluateAll((els) => els.map((e) => e.getBoundingClientRect().height));
    expect(drawn).toEqual([4, 4, 4, 4, 4, 4, 4, 16, 28, 28, 4, 4]);
    expect(await styleOf(bars.first(), ["width", "background-color"])).toEqual({
      width: "3px",
      "background-color": ACCENT,
    });
    // Twelve 3 px bars with 3 px gaps, centred.
    const row = await box(pill().locator(".pill-waveform"));
    expect(row.width).toBe(12 * 3 + 11 * 3);
    expect(row.x + row.width / 2).toBe(110);
  });

  it("draws three pulsing dots while transcribing", async () => {
    await s.emit("pill:state", { state: "transcribing" });
    const dots = pill().locator(".pill-dots > .pill-dot-item");
    expect(await dots.count()).toBe(3);
    const styles = await dots.evaluateAll((els) =>
      els.map((e) => {
        const cs = getComputedStyle(e);
        return [cs.animationName, cs.animationDelay, cs.animationIterationCount, cs.width, cs.height];
      }),
    );
    expect(styles).toEqual(
      ["0s", "0.15s", "0.3s"].map((delay) => ["pill-dot-pulse", delay, "infinite", "6px", "6px"]),
    );
  });

  it("draws the check mark and one sweep while injecting", async () => {
    await s.emit("pill:state", { state: "injecting" });
    const check = pill().locator(".pill-inject > .pill-check");
    expect(await box(check)).toMatchObject({ width: 14, height: 9 });
    expect(await styleOf(pill(), ["overflow-x", "animation-name"], "::after")).toEqual({
      "overflow-x": "visible",
      "animation-name": "pill-inject-flash",
    });
    expect(await styleOf(pill(), ["overflow-x"])).toEqual({ "overflow-x": "hidden" });
    const strokes = [];
    for (const part of ["::before", "::after"]) {
      strokes.push(await styleOf(check, ["width", "height", "background-color"], part));
    }
    expect(strokes).toEqual([
      { width: "5px", height: "2px", "background-color": ACCENT },
      { width: "10px", height: "2px", "background-color": ACCENT },
    ]);
  });

  it("shows an error's text on one line and holds it 5 s against idle", async () => {
    await s.emit("error", { code: "focus-changed", message: "never shown" });
    await s.emit("pill:state", { state: "error" });
    const body = pill().locator(".pill-error-body");
    expect(await body.locator(".pill-error-glyph").textContent()).toBe("!");
    const text = body.locator(".pill-error-text");
    expect(await text.textContent()).toBe("Focus changed — saved to History");
    expect((await box(text)).height).toBeLessThan(2 * 12);
    expect(await styleOf(pill(), ["border-top-color"])).toEqual({
      "border-top-color": "rgba(154, 90, 90, 0.5)",
    });

    await s.page.clock.runFor(2000);
    await s.emit("pill:state", { state: "idle" });
    await s.page.clock.runFor(2999);
    expect(await pill().getAttribute("class")).toBe("pill pill-error");
    await s.page.clock.runFor(1);
    expect(await pill().getAttribute("class")).toBe("pill pill-idle");
  });

  // The pill's rounded ends leave about 12 px clear of text on each side.
  it.each(["permission", "permission-mic", "mic", "stt", "inject", "focus-changed", "model-language", "other"])(
    "fits the notice for %s inside the pill",
    async (code) => {
      await s.emit("error", { code });
      await s.emit("pill:state", { state: "error" });
      const outer = await box(pill());
      const glyph = await box(pill().locator(".pill-error-glyph"));
      const text = pill().locator(".pill-error-text");
      const words = await box(text);
      expect(glyph.x).toBeGreaterThanOrEqual(outer.x + 12);
      expect(words.x + words.width).toBeLessThanOrEqual(outer.x + outer.width - 12);
      expect(await text.evaluate((el) => el.scrollWidth <= el.clientWidth)).toBe(true);
      const size = parseFloat((await styleOf(text, ["font-size"]))["font-size"]);
      expect(size).toBeGreaterThanOrEqual(9);
      expect(size).toBeLessThanOrEqual(12);
      expect(await box(pill())).toEqual({ x: 10, y: 6, width: 200, height: 44 });
    },
  );

  it("draws a short notice at its full 12 px", async () => {
    await s.emit("error", { code: "stt" });
    await s.emit("pill:state", { state: "error" });
    expect(await styleOf(pill().locator(".pill-error-text"), ["font-size"])).toEqual({ "font-size": "12px" });
  });

  it("ends an error hold at once for a new dictation", async () => {
    await s.emit("error", { code: "mic" });
    await s.emit("pill:state", { state: "idle" });
    await s.emit("pill:state", { state: "listening" });
    expect(await pill().getAttribute("class")).toBe("pill pill-listening");
    await s.page.clock.runFor(6000);
    expect(await pill().getAttribute("class")).toBe("pill pill-listening");
    expect(core.calls).toEqual([]);
  });
});
