import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The pages in a real browser engine: one chromium for the whole run (started by the
// global setup), a fresh context per test, the pages built anew from the sources.
export default defineConfig({
  root: fileURLToPath(new URL("..", import.meta.url)),
  // An address, not a name: a machine without a hosts entry for localhost still works.
  server: { host: "127.0.0.1" },
  test: {
    environment: "node",
    include: ["browser/**/*.test.mjs"],
    globalSetup: ["browser/setup.mjs"],
    testTimeout: 30_000,
    hookTimeout: 120_000,
  },
});
