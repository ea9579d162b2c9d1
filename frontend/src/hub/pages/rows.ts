import { useState } from "preact/hooks";
import { useGone } from "../../lib/gone";

// Per-row busy marks and error texts of the Models and History pages, keyed by row id.
export function useRowState<K>() {
  const gone = useGone();
  const [busy, setBusy] = useState<ReadonlySet<K>>(new Set());
  const [errors, setErrors] = useState<ReadonlyMap<K, string>>(new Map());

  const mark = (id: K, on: boolean) =>
    setBusy((old) => {
      const next = new Set(old);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const setError = (id: K, text: string | null) =>
    setErrors((old) => {
      const next = new Map(old);
      if (text === null) next.delete(id);
      else next.set(id, text);
      return next;
    });

  // Clears the row's error and marks it busy while call runs; success runs after, a
  // failure's text goes into the row. Nothing is touched once the page is gone.
  const run = async (id: K, call: () => Promise<unknown>, after?: () => void) => {
    setError(id, null);
    mark(id, true);
    try {
      await call();
      if (!gone.current) after?.();
    } catch (text) {
      if (!gone.current) setError(id, String(text));
    } finally {
      if (!gone.current) mark(id, false);
    }
  };

  return {
    run,
    busy: (id: K) => busy.has(id),
    error: (id: K) => errors.get(id) ?? null,
  };
}
