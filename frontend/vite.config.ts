/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));
const inFrontend = (name: string) => fileURLToPath(new URL(name, import.meta.url)).replaceAll("\\", "/");

// What every page shares (the component library, the event half of the bridge and the
// base style sheet) and the command half of the bridge get chunks of their own, so the
// hub and the pill load them once and a page that only listens does not load commands.
const SHARED = [inFrontend("src/lib/events.ts"), inFrontend("src/styles/base.css")];
const CORE = [inFrontend("src/lib/commands.ts")];

function chunkOf(id: string): string | undefined {
  const path = id.replaceAll("\\", "/").split("?")[0];
  if (path.includes("/node_modules/preact/") || SHARED.includes(path)) return "styles";
  if (CORE.includes(path)) return "core";
  return undefined;
}

// Pages are served by the application from its own scheme, so every asset path is rooted
// and the three entries are built side by side.
export default defineConfig({
  base: "/",
  // An address, not a name: a machine without a hosts entry for localhost still works.
  server: { host: "127.0.0.1" },
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    assetsDir: "assets",
    // WebKitGTK knows module preloading; the polyfill would only be one more chunk.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: page("index.html"),
        pill: page("pill.html"),
        harness: page("harness.html"),
      },
      output: { manualChunks: chunkOf },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    // A page test walking many steps takes seconds on a busy two-core machine; the default
    // 5 s would fail it there for being slow, which is not a fault it can have.
    testTimeout: 30_000,
  },
});
