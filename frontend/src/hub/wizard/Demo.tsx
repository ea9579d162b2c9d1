import { useEffect, useState } from "preact/hooks";
import { barDelayMs, demoFrame, DEMO_BARS, DEMO_TEXT } from "./demo";

const HINTS = { hold: "hold & speak…", release: "let go", reveal: "", pause: "" };

// Re-renders exactly when the picture changes; the frame itself comes from the clock.
function useDemoFrame() {
  const [start] = useState(() => Date.now());
  const [, setTick] = useState(0);
  const frame = demoFrame(Date.now() - start);
  useEffect(() => {
    const timer = setTimeout(() => setTick((n) => n + 1), Math.max(1, frame.nextMs));
    return () => clearTimeout(timer);
  });
  return frame;
}

export function Demo({ keys }: { keys: string[] }) {
  const { phase, typed } = useDemoFrame();
  const holding = phase === "hold";
  return (
    <div class="wz-demo" data-phase={phase}>
      <div class="wz-demo-keys">
        {keys.map((k, i) => (
          <kbd key={i} class={holding ? "wz-cap wz-cap-down" : "wz-cap"}>
            {k}
          </kbd>
        ))}
        <span class="wz-demo-hint">{HINTS[phase]}</span>
      </div>
      <div class={holding ? "wz-bars wz-bars-live" : "wz-bars"} aria-hidden="true">
        {Array.from({ length: DEMO_BARS }, (_, i) => (
          <span key={i} class="wz-bar" style={{ animationDelay: `${barDelayMs(i)}ms` }} />
        ))}
      </div>
      <div class="wz-demo-output">
        {phase === "reveal" || phase === "pause" ? DEMO_TEXT.slice(0, typed) : ""}
        {phase === "reveal" && <span class="wz-caret" aria-hidden="true" />}
      </div>
    </div>
  );
}
