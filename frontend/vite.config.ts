/// <reference types="vitest/config" />
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

// Pages are served by the application from its own scheme, so every asset path is rooted
// and the three entries are built side by side.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    assetsDir: "assets",
    rollupOptions: {
      input: {
        index: page("index.html"),
        pill: page("pill.html"),
        harness: page("harness.html"),
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
