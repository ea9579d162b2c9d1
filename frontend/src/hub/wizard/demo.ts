// The try-it step's looping demonstration as a function of time, so the picture never
// drifts from the phase lengths however late the timers fire.

export type DemoPhase = "hold" | "release" | "reveal" | "pause";

export const DEMO_TEXT = "On my way, be there in ten minutes.";
export const DEMO_PHASES: readonly (readonly [DemoPhase, number])[] = [
  ["hold", 2600],
  ["release", 700],
  ["reveal", 1800],
  ["pause", 1200],
];
export const DEMO_CYCLE_MS = DEMO_PHASES.reduce((sum, [, ms]) => sum + ms, 0);
export const DEMO_BARS = 14;

export interface DemoFrame {
  phase: DemoPhase;
  typed: number; // characters of the text shown
  nextMs: number; // until the picture next changes
}

// Typing spreads the whole text evenly over the reveal phase.
function typedAfter(offset: number, length: number): DemoFrame {
  const total = DEMO_TEXT.length;
  const typed = Math.min(total, Math.floor((offset * total) / length));
  const nextChar = Math.ceil(((typed + 1) * length) / total) - offset;
  return { phase: "reveal", typed, nextMs: Math.min(nextChar, length - offset) };
}

export function demoFrame(elapsedMs: number): DemoFrame {
  let offset = ((elapsedMs % DEMO_CYCLE_MS) + DEMO_CYCLE_MS) % DEMO_CYCLE_MS;
  for (const [phase, length] of DEMO_PHASES) {
    if (offset < length) {
      if (phase === "reveal") return typedAfter(offset, length);
      return { phase, typed: phase === "pause" ? DEMO_TEXT.length : 0, nextMs: length - offset };
    }
    offset -= length;
  }
  return { phase: "hold", typed: 0, nextMs: 1 }; // not reached: the phases cover the cycle
}

// Each bar bounces a little after its neighbour, in waves of five.
export function barDelayMs(index: number): number {
  return (index % 5) * 120;
}
