import { invoke, listen } from "../lib/ipc";

// Tests of the desktop layer drive the bridge through this global.
declare global {
  interface Window {
    twHarness?: { invoke: typeof invoke; listen: typeof listen };
  }
}

window.twHarness = { invoke, listen };
invoke("harness_ready").catch(() => console.error("harness_ready failed"));
