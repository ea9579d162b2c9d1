// The wizard's progress in the page's local storage, so that a restart resumes at the same
// step with the hotkeys and speech settings chosen so far. Anything unexpected in storage
// is ignored piece by piece rather than trusted.
import type { Hotkeys, Stt } from "../../lib/types";
import { ONBOARDING_KEY } from "../shell/onboarding";

export const STEP_COUNT = 8;
export const LAST_STEP = STEP_COUNT - 1;

export interface Progress {
  step: number;
  hotkeys?: Hotkeys;
  stt?: Stt;
}

export function clampStep(step: number): number {
  return Math.min(LAST_STEP, Math.max(0, Math.trunc(step)));
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function hotkeysOf(v: unknown): Hotkeys | undefined {
  if (!isRecord(v)) return undefined;
  const { pushToTalk, toggle, mode } = v;
  if (typeof pushToTalk !== "string" || typeof toggle !== "string") return undefined;
  if (mode !== "pushToTalk" && mode !== "toggle") return undefined;
  return { pushToTalk, toggle, mode };
}

function sttOf(v: unknown): Stt | undefined {
  if (!isRecord(v)) return undefined;
  const { activeModel, language, backend, vocabHints } = v;
  if (typeof activeModel !== "string" || typeof language !== "string") return undefined;
  if (typeof backend !== "string" || !Array.isArray(vocabHints)) return undefined;
  return { activeModel, language, backend, vocabHints } as Stt;
}

// The stored text (null when nothing is stored) → where to resume and what to take over.
export function restore(text: string | null): Progress {
  if (text === null) return { step: 0 };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { step: 0 };
  }
  if (!isRecord(parsed) || typeof parsed.step !== "number") return { step: 0 };
  const progress: Progress = { step: clampStep(parsed.step) };
  const hotkeys = hotkeysOf(parsed.hotkeys);
  const stt = sttOf(parsed.stt);
  if (hotkeys) progress.hotkeys = hotkeys;
  if (stt) progress.stt = stt;
  return progress;
}

// Storage may be missing or refuse access (private modes, quota): that is a fresh start.
export function readProgress(): Progress {
  try {
    return restore(window.localStorage.getItem(ONBOARDING_KEY));
  } catch {
    return { step: 0 };
  }
}

export function writeProgress(step: number, hotkeys: Hotkeys, stt: Stt): void {
  try {
    window.localStorage.setItem(ONBOARDING_KEY, JSON.stringify({ step, hotkeys, stt }));
  } catch {
    // A progress that cannot be kept only costs the resume point.
  }
}
