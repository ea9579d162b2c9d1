// Whether Ollama is there for smarter cleanup. The address and model shown are the saved
// ones, since the wizard does not edit the cleanup section.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../lib/ipc";
import { logFailed } from "../../lib/log";
import { isInstalled } from "../../lib/text";
import type { Config, OllamaStatus } from "../../lib/types";
import { PullWidget } from "../../widgets/PullWidget";
import { useGone } from "../../lib/gone";
import { useInterval } from "./hooks";

const SHOWN_NAMES = 3;

export function statusText(status: OllamaStatus | null): string {
  if (status === null) return "Checking for Ollama…";
  if (!status.reachable) {
    return "○ Ollama not detected — that’s fine. Dictation works fully without it, using rule-based cleanup. Install Ollama later for smarter cleanup; the app picks it up automatically.";
  }
  const n = status.models.length;
  if (n === 0) return "✓ Ollama detected — no models installed yet";
  const names = status.models.slice(0, SHOWN_NAMES).join(", ") + (n > SHOWN_NAMES ? ", …" : "");
  return `✓ Ollama detected — ${n} model${n === 1 ? "" : "s"} installed (${names})`;
}

export function CleanupStep() {
  const gone = useGone();
  const [saved, setSaved] = useState<Config["cleanup"] | null>(null);
  const [status, setStatus] = useState<OllamaStatus | null>(null);

  useEffect(() => {
    invoke<Config>("get_config").then(
      (c) => !gone.current && setSaved(c.cleanup),
      () => logFailed("get_config"),
    );
  }, []);
  useInterval(() => {
    invoke<OllamaStatus>("get_ollama_status").then(
      (s) => !gone.current && setStatus(s),
      () => logFailed("get_ollama_status"),
    );
  }, 3000);

  const model = saved?.ollamaModel ?? "";
  const offerPull = status?.reachable === true && model !== "" && !isInstalled(model, status.models);
  return (
    <section class="wz-step-content">
      <h1>Cleanup</h1>
      <p>
        Tavlo Vadader cleans up dictated text with a local Ollama model when one is available, and falls back to
        deterministic rules otherwise. There is no hard dependency on Ollama.
      </p>
      <p class={status?.reachable ? "wz-accent" : "hint"}>{statusText(status)}</p>
      {offerPull && <PullWidget model={model} />}
      <p class="hint">{`Ollama endpoint: ${saved ? saved.ollamaUrl : "loading…"}`}</p>
    </section>
  );
}
