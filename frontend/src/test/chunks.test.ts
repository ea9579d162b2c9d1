// @vitest-environment node
// The production build's files: what each page loads and which code lands in which chunk.
import { build, type Rollup } from "vite";
import { beforeAll, describe, expect, it } from "vitest";

const frontend = new URL("../..", import.meta.url).pathname;
let files: Map<string, string>;

const named = (pattern: RegExp) => [...files.keys()].filter((name) => pattern.test(name));
const one = (pattern: RegExp) => {
  const found = named(pattern);
  expect(found, String(pattern)).toHaveLength(1);
  return files.get(found[0])!;
};

beforeAll(async () => {
  const out = (await build({
    root: frontend,
    mode: "production",
    logLevel: "silent",
    build: { write: false },
  })) as Rollup.RollupOutput;
  files = new Map(out.output.map((f) => [f.fileName, f.type === "chunk" ? f.code : String(f.source)]));
}, 60000);

const HASH = "[\\w-]{8}";

describe("front-end build", () => {
  it("makes one script per entry plus the shared and the command chunk, named by content hash", () => {
    const scripts = named(/\.js$/).map((n) => n.replace(new RegExp(`-${HASH}\\.js$`), ""));
    expect(scripts.sort()).toEqual(["assets/core", "assets/harness", "assets/index", "assets/pill", "assets/styles"]);
    const sheets = named(/\.css$/).map((n) => n.replace(new RegExp(`-${HASH}\\.css$`), ""));
    expect(sheets).toEqual(expect.arrayContaining(["assets/index", "assets/pill", "assets/styles"]));
  });

  it.each([
    ["index.html", "index"],
    ["pill.html", "pill"],
  ])("%s loads its script with the shared chunk and style sheets", (page, entry) => {
    const html = files.get(page)!;
    const refs = [...html.matchAll(/(?:src|href)="\/assets\/([\w]+)-[\w-]{8}\.(js|css)"/g)].map((m) => `${m[1]}.${m[2]}`);
    expect(refs).toEqual(expect.arrayContaining([`${entry}.js`, "styles.js", "styles.css", `${entry}.css`]));
  });

  it("puts the boot script before the hub's module script", () => {
    const html = files.get("index.html")!;
    const boot = html.indexOf("window.__twBootClear");
    const module = html.indexOf('<script type="module"');
    expect(boot).toBeGreaterThan(0);
    expect(boot).toBeLessThan(module);
  });

  it("keeps the component library and events in the shared chunk and the command call in its own", () => {
    const styles = one(new RegExp(`^assets/styles-${HASH}\\.js$`));
    const core = one(new RegExp(`^assets/core-${HASH}\\.js$`));
    const hub = one(new RegExp(`^assets/index-${HASH}\\.js$`));
    const has = (code: string, text: string) => code.includes(text);
    expect({
      "shared chunk installs the bridge": has(styles, "__TW_IPC__"),
      "shared chunk posts no command": has(styles, "cmd:"),
      "shared chunk tells the core what the page listens to": has(styles, "unlisten:"),
      "shared chunk holds the component library": has(styles, "__preactattr_") || has(styles, "__k"),
      "command chunk posts commands": has(core, "cmd:"),
      "hub script posts no command itself": has(hub, "messageHandlers"),
      "hub script installs no bridge": has(hub, "__TW_IPC__"),
      "hub script imports the shared chunk": /from"\.\/styles-[\w-]{8}\.js"/.test(hub),
    }).toEqual({
      "shared chunk installs the bridge": true,
      "shared chunk posts no command": false,
      "shared chunk tells the core what the page listens to": true,
      "shared chunk holds the component library": true,
      "command chunk posts commands": true,
      "hub script posts no command itself": false,
      "hub script installs no bridge": false,
      "hub script imports the shared chunk": true,
    });
  });

  it("puts the style variables in the shared style sheet", () => {
    const shared = one(new RegExp(`^assets/styles-${HASH}\\.css$`));
    expect(shared).toContain("--accent: #2b7a9e");
    expect(shared).toContain("--bg: #f5f5f4");
    expect(one(new RegExp(`^assets/index-${HASH}\\.css$`))).not.toContain("--accent:");
  });
});
