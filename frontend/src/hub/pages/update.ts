// The About page's update states. The page drives them from the two commands' answers.
import type { UpdateInfo } from "../../lib/types";

export type UpdateState =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "available"; info: UpdateInfo }
  | { kind: "installing"; info: UpdateInfo }
  | { kind: "error"; text: string };

export function afterCheck(answer: UpdateInfo | null): UpdateState {
  return answer ? { kind: "available", info: answer } : { kind: "current" };
}

export function buttonLabel(state: UpdateState): string {
  switch (state.kind) {
    case "available":
      return `Install ${state.info.version} & restart`;
    case "checking":
      return "Checking…";
    case "installing":
      return "Installing…";
    default:
      return "Check for updates";
  }
}

export function stateText(state: UpdateState): string | null {
  switch (state.kind) {
    case "current":
      return "You're on the latest version.";
    case "available":
      return `Version ${state.info.version} is available (you have ${state.info.currentVersion}).`;
    case "error":
      return `Couldn't check for updates: ${state.text}`;
    default:
      return null;
  }
}

export function isBusy(state: UpdateState): boolean {
  return state.kind === "checking" || state.kind === "installing";
}
