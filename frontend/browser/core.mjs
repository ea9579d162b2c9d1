// The stand-in core of the browser tests. In the page an init script puts a message
// handler where WebKitGTK's sits, so the real page-side bridge runs; each posted call goes
// to this process, is recorded, answered from the test's table, and the answer goes back
// through window.__TW_IPC__.reply as the core's own script does. The page's listen notices
// are taken in the page, as the core takes them, and events go in through
// window.__TW_IPC__.event only for the names the page listens to.
import { chromium } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, inject } from "vitest";

// Runs in the page before any of its scripts.
function installHandler() {
  const listened = new Set();
  window.__twListened = listened;
  const post = (message) => {
    if (typeof message.unlisten === "string") {
      listened.delete(message.unlisten);
      return;
    }
    if (typeof message.listen === "string") {
      listened.add(message.listen);
      queueMicrotask(() => window.__TW_IPC__?.listening(message.id));
      return;
    }
    const { id } = message;
    window.__twCore(JSON.parse(JSON.stringify(message))).then(([ok, value]) => {
      if (window.__TW_IPC__) window.__TW_IPC__.reply(id, ok, value);
    });
  };
  window.webkit = { messageHandlers: { tw: { postMessage: post } } };
}

/**
 * A handler is the result itself, or a function of the arguments returning the result or a
 * promise of it; a thrown text is the rejection. A command without one is rejected.
 */
class StandInCore {
  constructor(handlers) {
    this.handlers = new Map(Object.entries(handlers));
    this.calls = [];
    this.unknown = [];
  }

  callsOf(cmd) {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  async answer({ cmd, args }) {
    this.calls.push({ cmd, args });
    if (!this.handlers.has(cmd)) {
      this.unknown.push(cmd);
      return [false, `unknown command "${cmd}"`];
    }
    const handler = this.handlers.get(cmd);
    try {
      const value = typeof handler === "function" ? await handler(args) : handler;
      return [true, value === undefined ? null : JSON.parse(JSON.stringify(value))];
    } catch (err) {
      return [false, err instanceof Error ? err.message : String(err)];
    }
  }
}

let browser = null;

async function connected() {
  browser ??= await chromium.connect(inject("browserEndpoint"));
  return browser;
}

const WINDOW = { width: 920, height: 640 };

/**
 * One browser page for the tests of a file, with the stand-in core. Opening a new page
 * is slow on a busy machine, so each test navigates this one anew instead: open() gives the
 * test a fresh core and empty local storage. With `clock` the page runs on a fake clock.
 */
export async function browserPage({ clock = false } = {}) {
  const context = await (await connected()).newContext({ baseURL: inject("pagesUrl") });
  let core = null;
  await context.exposeBinding("__twCore", (_source, message) =>
    core ? core.answer(message) : [false, "no test is running"],
  );
  await context.addInitScript(installHandler);
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (err) => errors.push(err.message));
  if (clock) await page.clock.install({ time: 0 });
  return {
    page,
    /** The commands the page called that the core's table does not know. */
    unknownCommands: () => core?.unknown ?? [],
    /** Uncaught script errors of the page since open(). */
    errors,
    /**
     * Loads a built page with a new core answering from `handlers`, `storage` being the
     * local-storage entries present before its first script runs.
     */
    async open(path, { handlers = {}, storage = {}, viewport = WINDOW } = {}) {
      core = null;
      await page.goto("/no-page-here"); // off the last page, onto the origin's storage
      await page.evaluate((entries) => {
        localStorage.clear();
        for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
      }, storage);
      errors.length = 0;
      core = new StandInCore(handlers);
      await page.setViewportSize(viewport);
      await page.goto(path);
      return core;
    },
    emit: (event, payload) =>
      page.evaluate(([e, p]) => {
        if (window.__twListened.has(e)) window.__TW_IPC__.event(e, p);
      }, [event, payload]),
    close: () => context.close(),
  };
}

/**
 * The browser page of a test file, opened before its first test and closed after its last;
 * every test must leave the page without an uncaught script error and without having
 * called a command the table does not know (a misnamed one, for instance).
 */
export function pageOfFile(options) {
  const session = {};
  beforeAll(async () => {
    Object.assign(session, await browserPage(options));
  });
  afterAll(() => session.close());
  afterEach(() => {
    expect(session.errors).toEqual([]);
    expect(session.unknownCommands()).toEqual([]);
  });
  return session;
}

/** Waits (real time, polling) until `check` holds; for calls the page makes on its own. */
export async function until(check, what, ms = 10_000) {
  const end = Date.now() + ms;
  while (!(await check())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((done) => setTimeout(done, 20));
  }
}

/** In the page: how many lines the first text in `selector` that holds `text` takes, as its
 *  owner's name grows (`grow` names the element whose text is lengthened). */
export function linesWhileGrowing(page, { selector, text, grow }) {
  return page.evaluate(
    ([selector, text, grow]) => {
      const scope = document.querySelector(selector);
      const named = scope.querySelector(grow);
      const base = named.textContent;
      const walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT);
      let node = walker.nextNode();
      while (node && !node.data.includes(text)) node = walker.nextNode();
      const most = [];
      for (let n = 0; n <= 60; n += 1) {
        named.textContent = base + " x".repeat(n);
        const range = document.createRange();
        const at = node.data.indexOf(text);
        range.setStart(node, at);
        range.setEnd(node, at + text.length);
        most.push(new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size);
      }
      named.textContent = base;
      return Math.max(...most);
    },
    [selector, text, grow],
  );
}

// WCAG 2.1 ratios computed from what the browser draws: a control's boundary (its border
// or its fill) against what lies around it needs 3:1, small text against what lies behind
// it 4.5:1.
export function measureContrast() {
  const parse = (css) => {
    const [r, g, b, a = 1] = css.match(/[\d.]+/g).map(Number);
    return [r, g, b, a];
  };
  const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
  // The colour behind `el`'s content: every background from the page down to it, composed.
  const behind = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) layers.unshift(parse(getComputedStyle(e).backgroundColor));
    return layers.reduce((below, layer) => over(layer, below), [255, 255, 255, 1]);
  };
  const luminance = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100;
  };
  const name = (el) => `${el.tagName.toLowerCase()}.${el.className} "${(el.textContent || el.id).trim()}"`;
  const controls = document.querySelectorAll(
    "input:not([type=checkbox]):not([type=radio]), select, textarea, button.btn:not(:disabled)",
  );
  const boundaries = [...controls].map((el) => {
    const around = behind(el.parentElement);
    const cs = getComputedStyle(el);
    const fill = over(parse(cs.backgroundColor), around);
    const border = over(parse(cs.borderTopColor), around);
    return [name(el), Math.max(ratio(border, around), ratio(fill, around))];
  });
  const texts = [...document.querySelectorAll(".badge, .active-label")].map((el) => {
    const ink = over(parse(getComputedStyle(el).color), behind(el));
    return [name(el), ratio(ink, behind(el))];
  });
  return { boundaries, texts };
}
