// The boot script of index.html, run as the browser runs it: the page is loaded into a
// document of its own, so its inline scripts run during parsing and its listeners stay
// there.
import { JSDOM, VirtualConsole } from "jsdom";
import { afterEach, describe, expect, it } from "vitest";
import indexHtml from "../../../index.html?raw";

type BootWindow = Window & typeof globalThis & { __twBootClear: () => void };

const pages: BootWindow[] = [];

// Loads index.html, with `extraHead` placed right after the boot script.
async function loadPage(extraHead = ""): Promise<BootWindow> {
  const html = indexHtml.replace("</script>", `</script>${extraHead}`);
  const win = new JSDOM(html, {
    runScripts: "dangerously",
    url: "https://tw.invalid/index.html",
    virtualConsole: new VirtualConsole(), // the errors the tests raise are expected
  }).window as BootWindow;
  pages.push(win);
  if (win.document.readyState === "loading") {
    await new Promise((done) => win.document.addEventListener("DOMContentLoaded", done, { once: true }));
  }
  return win;
}

function fatalText(win: BootWindow): string | null {
  return win.document.getElementById("tw-fatal")?.textContent ?? null;
}

afterEach(() => {
  for (const win of pages.splice(0)) win.close();
});

describe("boot script", () => {
  it("shows the starting label once the document has loaded, and clears it on request", async () => {
    const win = await loadPage();
    const label = win.document.getElementById("tw-boot")!;
    expect(label.textContent).toBe("Tavlo Vadader: starting…");
    expect(label.parentElement).toBe(win.document.body);
    expect(fatalText(win)).toBeNull();
    win.__twBootClear();
    expect(win.document.getElementById("tw-boot")).toBeNull();
    win.__twBootClear(); // nothing left to clear
  });

  it("adds no label when the page cleared it before the document finished loading", async () => {
    const win = await loadPage("<script>window.__twBootClear()</script>");
    expect(win.document.getElementById("tw-boot")).toBeNull();
  });

  it("shows an error thrown before there is a body, and then no starting label", async () => {
    const win = await loadPage('<script>throw new Error("early failure")</script>');
    const fatal = win.document.getElementById("tw-fatal")!;
    expect(fatal.parentElement).toBe(win.document.documentElement);
    expect(fatal.getAttribute("role")).toBe("alert");
    expect(fatal.textContent).toMatch(/^Tavlo Vadader failed to load\.\n\n.*early failure\n\n/);
    expect(win.document.getElementById("tw-boot")).toBeNull();
  });

  it.each([
    ["a script", "script", "src", "https://x.invalid/assets/index-AAAA1111.js"],
    ["a style sheet", "link", "href", "https://x.invalid/assets/index-BBBB2222.css"],
    ["an image", "img", "src", "https://x.invalid/logo.png"],
  ])("names the address of %s that failed to load", async (_what, tag, attr, address) => {
    const win = await loadPage();
    const el = win.document.createElement(tag);
    el.setAttribute(attr, address);
    win.document.body.appendChild(el);
    el.dispatchEvent(new win.Event("error")); // does not bubble: only a capturing listener sees it
    expect(fatalText(win)).toBe(`Tavlo Vadader failed to load.\n\nFailed to load asset:\n\n${address}`);
  });

  it.each([
    [
      "message and stack",
      { message: "x is undefined", error: { stack: "TypeError: x is undefined\n  at main.js:1:2" }, filename: "main.js", lineno: 1, colno: 2 },
      "x is undefined\n\nTypeError: x is undefined\n  at main.js:1:2",
    ],
    ["no stack: file, line and column", { message: "boom", filename: "https://x.invalid/a.js", lineno: 3, colno: 7 }, "boom\n\nhttps://x.invalid/a.js:3:7"],
    ["no message", { filename: "a.js", lineno: 1, colno: 9 }, "Script error\n\na.js:1:9"],
    ["nothing at all", {}, "Script error"],
  ])("shows a script error with %s", async (_what, init, shown) => {
    const win = await loadPage();
    win.dispatchEvent(new win.ErrorEvent("error", init));
    expect(fatalText(win)).toBe(`Tavlo Vadader failed to load.\n\n${shown}`);
    const fatal = win.document.getElementById("tw-fatal")!;
    expect(fatal.style.position).toBe("fixed");
    expect(fatal.style.fontFamily).toBe("monospace");
  });

  it.each([
    ["an error", Object.assign(new Error("no bridge"), { stack: "Error: no bridge\n  at x" }), "no bridge\n\nError: no bridge\n  at x"],
    ["a text", "the page is not running inside Tavlo Vadader", "the page is not running inside Tavlo Vadader"],
    ["nothing", undefined, "undefined"],
  ])("shows an unhandled rejection with %s", async (_what, reason, shown) => {
    const win = await loadPage();
    const event = new win.Event("unhandledrejection");
    Object.defineProperty(event, "reason", { value: reason });
    win.dispatchEvent(event);
    expect(fatalText(win)).toBe(`Tavlo Vadader failed to load.\n\nUnhandled promise rejection: ${shown}`);
  });

  it("keeps one fatal screen and shows the latest failure in it", async () => {
    const win = await loadPage();
    win.dispatchEvent(new win.ErrorEvent("error", { message: "first" }));
    win.dispatchEvent(new win.ErrorEvent("error", { message: "second" }));
    expect(win.document.querySelectorAll("#tw-fatal")).toHaveLength(1);
    expect(fatalText(win)).toBe("Tavlo Vadader failed to load.\n\nsecond");
  });

  it("comes before the page script, which is a module", () => {
    const doc = new DOMParser().parseFromString(indexHtml, "text/html");
    const scripts = [...doc.querySelectorAll("script")];
    expect(scripts.map((s) => s.type)).toEqual(["", "module"]);
    expect(doc.querySelector("#root")).not.toBeNull();
  });
});
