import { useEffect, useRef, useState } from "preact/hooks";
import { useGone } from "../../lib/gone";
import { invoke } from "../../lib/ipc";
import { logFailed } from "../../lib/log";
import type { ModelListEntry } from "../../lib/types";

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

// Whether the catalogue's model `id` is on disk, as `list_models` reports it, asked once
// on entry: null before the answer, when the question fails and for an id outside the
// catalogue, so that only a known absence changes what a step says.
export function useDownloaded(id: string): boolean | null {
  const gone = useGone();
  const [downloaded, setDownloaded] = useState<boolean | null>(null);
  useEffect(() => {
    invoke<ModelListEntry[]>("list_models").then(
      (rows) => !gone.current && setDownloaded(rows.find((r) => r.id === id)?.downloaded ?? null),
      () => logFailed("list_models"),
    );
  }, [id]);
  return downloaded;
}
