import { invoke } from "../../lib/ipc";
import type { Config } from "../../lib/types";

// Waits before the second to sixth try: the core may still be setting up when the page
// asks first.
export const RETRY_DELAYS_MS = [150, 300, 600, 1000, 1500];

// Loads the settings, retrying; returns a function that stops it.
export function loadConfig(onLoaded: (c: Config) => void, onFailed: (error: string) => void): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const attempt = (tries: number) => {
    invoke<Config>("get_config").then(
      (config) => {
        if (!stopped) onLoaded(config);
      },
      (err) => {
        if (stopped) return;
        if (tries < RETRY_DELAYS_MS.length) {
          timer = setTimeout(() => attempt(tries + 1), RETRY_DELAYS_MS[tries]);
          return;
        }
        console.error("get_config failed after retries");
        onFailed(String(err));
      },
    );
  };
  attempt(0);
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
