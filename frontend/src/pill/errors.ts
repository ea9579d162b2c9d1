// The short text the pill shows for an "error" event's code. The event's own message is
// too long for a 200 px pill and is never shown here.
const ERROR_TEXTS: ReadonlyMap<unknown, string> = new Map([
  ["permission", "Grant Accessibility"],
  ["permission-mic", "Turn on microphone"],
  ["mic", "Microphone unavailable"],
  ["stt", "Transcription failed"],
  ["inject", "Couldn't insert text"],
  ["focus-changed", "Focus changed — saved to History"],
  ["model-language", "Install a matching model"],
]);

export const DEFAULT_ERROR_TEXT = "Something went wrong";

export function errorText(code: unknown): string {
  return ERROR_TEXTS.get(code) ?? DEFAULT_ERROR_TEXT;
}
