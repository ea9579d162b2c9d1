import { useEffect, useRef } from "preact/hooks";
import { listen } from "./ipc";

// Whether the component is still shown: replies that arrive after it went are dropped.
export function useGone(): { readonly current: boolean } {
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
    };
  }, []);
  return gone;
}

// Listens to an event while the component is shown. A subscription that completes after
// the component went is released at once.
export function useEvent<T>(event: string, handler: (payload: T) => void, deps: unknown[] = []): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let gone = false;
    let unlisten: (() => void) | null = null;
    listen<T>(event, (e) => {
      if (!gone) latest.current(e.payload);
    }).then((un) => {
      if (gone) un();
      else unlisten = un;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, [event, ...deps]);
}
