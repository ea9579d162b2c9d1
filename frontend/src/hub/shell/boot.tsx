import { render } from "preact";
import { insideApp, invoke } from "../../lib/ipc";
import { logFailed } from "../../lib/log";
import { nextFrame } from "../../lib/paint";
import { ErrorBoundary } from "./ErrorBoundary";
import { Shell } from "./Shell";

declare global {
  interface Window {
    __twBootClear?: () => void;
  }
}

export function startHub(root: HTMLElement | null): void {
  if (!root) throw new Error("Root element not found");
  render(
    <ErrorBoundary>
      <Shell />
    </ErrorBoundary>,
    root,
  );
  nextFrame(() => {
    window.__twBootClear?.();
    // The core shows the hub on a first run once its page has painted.
    nextFrame(() => {
      if (!insideApp()) return;
      invoke("frontend_painted").catch(() => logFailed("frontend_painted"));
    });
  });
}
