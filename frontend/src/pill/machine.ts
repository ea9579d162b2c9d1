import type { PillState } from "../lib/types";
import { BAR_COUNT } from "./bars";
import { DEFAULT_ERROR_TEXT, errorText } from "./errors";

const PILL_STATES: readonly PillState[] = ["idle", "listening", "transcribing", "injecting", "error"];

// An error stays drawn this long against a following idle, so it can be read.
export const ERROR_HOLD_MS = 5000;

export interface PillClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

export interface PillView {
  state: PillState;
  errorText: string;
  levels: readonly number[]; // oldest first
}

export interface PillMachine {
  onState(payload: unknown): void;
  onError(payload: unknown): void;
  onLevel(payload: unknown): void;
  view(): PillView;
  dispose(): void;
}

export const INITIAL_VIEW: PillView = {
  state: "idle",
  errorText: DEFAULT_ERROR_TEXT,
  levels: new Array<number>(BAR_COUNT).fill(0),
};

function member(payload: unknown, name: string): unknown {
  return typeof payload === "object" && payload !== null
    ? (payload as Record<string, unknown>)[name]
    : undefined;
}

function isStateWord(value: unknown): value is PillState {
  return (PILL_STATES as readonly unknown[]).includes(value);
}

// The pill's state with its error hold; `changed` gets every new view.
export function createPillMachine(clock: PillClock, changed: (v: PillView) => void): PillMachine {
  let view = INITIAL_VIEW;
  let deadline = 0;
  let idleTimer: unknown = null;

  const update = (next: Partial<PillView>) => {
    view = { ...view, ...next };
    changed(view);
  };
  const cancelIdle = () => {
    if (idleTimer !== null) clock.clearTimeout(idleTimer);
    idleTimer = null;
  };

  const setState = (s: PillState) => {
    if (s === "error") {
      deadline = clock.now() + ERROR_HOLD_MS;
      cancelIdle();
      update({ state: "error" });
      return;
    }
    const remaining = deadline - clock.now();
    if (remaining > 0 && s === "idle") {
      cancelIdle();
      idleTimer = clock.setTimeout(() => {
        idleTimer = null;
        deadline = 0;
        update({ state: "idle" });
      }, remaining);
      return;
    }
    deadline = 0;
    cancelIdle();
    update({ state: s });
  };

  return {
    onState(payload) {
      const s = member(payload, "state");
      if (isStateWord(s)) setState(s);
    },
    onError(payload) {
      view = { ...view, errorText: errorText(member(payload, "code")) };
      setState("error");
    },
    onLevel(payload) {
      const rms = member(payload, "rms");
      update({ levels: [...view.levels.slice(1), typeof rms === "number" ? rms : 0] });
    },
    view: () => view,
    dispose: cancelIdle,
  };
}
