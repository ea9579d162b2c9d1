// The try-it box's status line: what the last dictation is doing, most urgent first.

import type { PillState } from "../../lib/types";

const PILL_WORDS: readonly string[] = ["idle", "listening", "transcribing", "injecting", "error"];

export function isPillState(v: unknown): v is PillState {
  return typeof v === "string" && PILL_WORDS.includes(v);
}

export type Tone = "error" | "muted" | "accent";

// With the active model missing, the engine cannot start: the idle line says where to get
// the model instead of waiting for an engine that never comes.
export const MODEL_MISSING =
  "The speech model isn’t downloaded yet — get it in the Model step (Back), or later in Settings > Models.";

export function tryItStatus(
  state: PillState,
  message: string | null,
  ready: boolean,
  modelMissing = false,
): { text: string; tone: Tone } {
  if (message !== null) return { text: message, tone: "error" };
  switch (state) {
    case "listening":
      return { text: "Listening — keep talking…", tone: "accent" };
    case "transcribing":
      return { text: "Heard you — transcribing…", tone: "accent" };
    case "injecting":
      return { text: "Inserting text…", tone: "accent" };
    case "error":
      return { text: "Something went wrong — try again.", tone: "error" };
    case "idle":
      if (modelMissing) return { text: MODEL_MISSING, tone: "error" };
      return ready
        ? { text: "Ready — hold the hotkey and speak.", tone: "muted" }
        : { text: "Preparing the speech engine — first launch takes a few extra seconds…", tone: "muted" };
  }
}
