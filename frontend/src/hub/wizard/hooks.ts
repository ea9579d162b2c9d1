import { useEffect, useRef } from "preact/hooks";

// Runs `tick` at once and then every `ms` while the component is shown and `active` holds;
// a step's polls stop when it is left.
export function useInterval(tick: () => void, ms: number, active = true): void {
  const latest = useRef(tick);
  latest.current = tick;
  useEffect(() => {
    if (!active) return;
    latest.current();
    const timer = setInterval(() => latest.current(), ms);
    return () => clearInterval(timer);
  }, [ms, active]);
}
