// Builds the pages into a temporary folder, serves them and starts the one browser of the
// run; the test files connect to it through the endpoint this provides.
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";
import { serve } from "./server.mjs";

const FRONTEND = fileURLToPath(new URL("..", import.meta.url));
const CHROMIUM = "/usr/bin/chromium";

export default async function setup({ provide }) {
  if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing (apt-get install chromium)`);
  const dist = await mkdtemp(join(tmpdir(), "tw-pages-"));
  const cleanup = [() => rm(dist, { recursive: true, force: true })];
  const teardown = async () => {
    for (const step of cleanup.reverse()) await step();
  };
  try {
    await build({
      root: FRONTEND,
      configFile: join(FRONTEND, "vite.config.ts"),
      logLevel: "warn",
      build: { outDir: dist, emptyOutDir: true },
    });
    const server = await serve(dist);
    cleanup.push(server.close);
    // Chromium's sandbox cannot start as root; anyone else keeps it.
    const browser = await chromium.launchServer({
      executablePath: CHROMIUM,
      headless: true,
      chromiumSandbox: process.getuid?.() !== 0,
      // Its endpoint names this address instead of localhost, and only this machine connects.
      host: "127.0.0.1",
    });
    cleanup.push(() => browser.close());
    provide("pagesUrl", server.url);
    provide("browserEndpoint", browser.wsEndpoint());
  } catch (err) {
    await teardown();
    throw err;
  }
  return teardown;
}
