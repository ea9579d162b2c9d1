import { useState } from "preact/hooks";
import { invoke } from "../lib/ipc";
import { useEvent, useGone } from "../lib/gone";
import type { OllamaPullPayload } from "../lib/types";

type Phase = "idle" | "pulling" | "installed";

function percentOf(total: number | null, completed: number | null): number | null {
  if (typeof total !== "number" || typeof completed !== "number" || total <= 0) return null;
  return Math.round((completed / total) * 100);
}

export function PullWidget(p: { model: string; onInstalled?: () => void }) {
  const [phase, setPhase] = useState<Phase>("idle");
  const [status, setStatus] = useState("");
  const [percent, setPercent] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const gone = useGone();

  useEvent<OllamaPullPayload>(
    "ollama:pull",
    (payload) => {
      if (payload?.model !== p.model) return;
      setStatus(payload.progress.status);
      setPercent(percentOf(payload.progress.total, payload.progress.completed));
    },
    [p.model],
  );

  const pull = () => {
    setPhase("pulling");
    setStatus("starting…");
    setPercent(null);
    setError(null);
    invoke("pull_ollama_model", { model: p.model }).then(
      () => {
        if (gone.current) return;
        setPhase("installed");
        p.onInstalled?.();
      },
      (text) => {
        if (gone.current) return;
        setPhase("idle");
        setError(String(text));
      },
    );
  };

  if (phase === "installed") return <span class="pull-widget">{`✓ ${p.model} installed`}</span>;
  const pulling = phase === "pulling";
  return (
    <span class="pull-widget">
      <button type="button" class="btn btn-primary" disabled={pulling} onClick={pull}>
        {pulling ? "Installing…" : `Install ${p.model}`}
      </button>
      {pulling && (
        <span class="pull-status" role="status">
          {percent !== null ? `${percent}% — ${status}` : status}
        </span>
      )}
      {error && (
        <span class="error-line" role="alert">
          {error}
        </span>
      )}
    </span>
  );
}
