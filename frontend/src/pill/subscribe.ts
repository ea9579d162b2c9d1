import type { IpcEvent } from "../lib/events";

export type Listen = (
  event: string,
  handler: (e: IpcEvent<unknown>) => void,
) => Promise<() => void>;

export type Subscriptions = ReadonlyArray<readonly [string, (payload: unknown) => void]>;

// Listens to every named event until the returned function is called. A registration that
// completes after that is released at once, and a failed one is left out.
export function listenAll(listen: Listen, subscriptions: Subscriptions): () => void {
  let gone = false;
  const held: Array<() => void> = [];
  for (const [event, handle] of subscriptions) {
    listen(event, (e) => {
      if (!gone) handle(e.payload);
    }).then(
      (unlisten) => (gone ? unlisten() : held.push(unlisten)),
      () => undefined,
    );
  }
  return () => {
    gone = true;
    for (const unlisten of held.splice(0)) unlisten();
  };
}
