// Rendering helpers for page tests: mount into a fresh element, let replies arrive, and
// move fake time, each inside act() so effects and state updates are flushed.
import { render, type ComponentChild } from "preact";
import { act } from "preact/test-utils";
import { vi } from "vitest";

export interface Mounted {
  root: HTMLElement;
  unmount(): void;
}

const mounted = new Set<Mounted>();

export function mount(ui: ComponentChild): Mounted {
  const root = document.createElement("div");
  document.body.appendChild(root);
  act(() => render(ui, root));
  const shown: Mounted = {
    root,
    unmount: () => {
      if (!mounted.delete(shown)) return;
      act(() => render(null, root));
      root.remove();
    },
  };
  mounted.add(shown);
  return shown;
}

/** For afterEach: removes what the test mounted (running its clean-ups while the stand-in
 *  core is still there), then the stand-in core, fake timers and mocks. */
export function cleanup(): void {
  for (const shown of [...mounted]) shown.unmount();
  delete window.webkit;
  vi.useRealTimers();
  vi.restoreAllMocks();
}

/** Lets every queued reply and the renders it causes run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await act(async () => {
      await new Promise<void>((done) => queueMicrotask(done));
    });
  }
}

/** Moves fake time forward (vi.useFakeTimers) and lets the replies it causes arrive. */
export async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await settle();
}

export function byText(root: ParentNode, selector: string, text: string): HTMLElement {
  const found = [...root.querySelectorAll<HTMLElement>(selector)].find((e) => e.textContent === text);
  if (!found) throw new Error(`no ${selector} with text "${text}"`);
  return found;
}
