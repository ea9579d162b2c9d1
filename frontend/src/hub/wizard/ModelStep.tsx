// The model the core recommends for this machine and the chosen language, with a one-click
// use or download. Selecting reaches the core at once; the working copy follows it.
import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../lib/ipc";
import { logFailed } from "../../lib/log";
import { formatSize } from "../../lib/text";
import type { HardwareInfo, ModelListEntry, ModelProgressPayload } from "../../lib/types";
import { useGone, useEvent } from "../../lib/gone";

interface ModelStepProps {
  language: string;
  onSelected: (id: string) => void;
  /** A model was downloaded (before it is selected). */
  onDownloaded?: () => void;
}

function HardwareLine() {
  const gone = useGone();
  const [tier, setTier] = useState<string | null>(null);
  useEffect(() => {
    invoke<HardwareInfo>("get_hardware_tier").then(
      (info) => !gone.current && setTier(info.tier),
      () => logFailed("get_hardware_tier"),
    );
  }, []);
  if (tier === null) return <p class="hint">Detecting hardware…</p>;
  return (
    <p>
      Detected hardware tier: <strong>{tier}</strong>.
    </p>
  );
}

function useRecommendation(language: string) {
  const gone = useGone();
  const [row, setRow] = useState<ModelListEntry | null>(null);
  const [error, setError] = useState<string | null>(null);
  const asked = useRef(0);
  const ask = () => {
    // Only the answer to the latest question counts.
    const mine = ++asked.current;
    return invoke<ModelListEntry>("recommend_model", { language }).then(
      (r) => {
        if (gone.current || mine !== asked.current) return;
        setRow(r);
        setError(null);
      },
      (e: string) => !gone.current && mine === asked.current && setError(e),
    );
  };
  useEffect(() => {
    ask();
  }, [language]);
  return { row, error, setError, ask };
}

function useDownload(
  row: ModelListEntry | null,
  use: (id: string) => Promise<void>,
  setError: (e: string | null) => void,
  onDownloaded?: () => void,
) {
  const gone = useGone();
  const [running, setRunning] = useState(false);
  const [pct, setPct] = useState<number | null>(null);
  useEvent<ModelProgressPayload>("model:progress", (p) => {
    if (!row || p.id !== row.id) return;
    setPct(p.pct >= 100 ? null : p.pct);
  });
  const download = async (id: string) => {
    setError(null);
    setRunning(true);
    setPct(0);
    try {
      await invoke("download_model", { id });
      onDownloaded?.();
      await use(id); // the file is in place even when the step was left meanwhile
    } catch (e) {
      if (!gone.current) setError(String(e));
    } finally {
      if (!gone.current) {
        setRunning(false);
        setPct(null);
      }
    }
  };
  return { running, pct, download };
}

export function ModelStep({ language, onSelected, onDownloaded }: ModelStepProps) {
  const gone = useGone();
  const rec = useRecommendation(language);
  const use = async (id: string) => {
    try {
      await invoke("select_model", { id });
    } catch (e) {
      if (!gone.current) rec.setError(String(e));
      return;
    }
    onSelected(id);
    if (!gone.current) await rec.ask();
  };
  const dl = useDownload(rec.row, use, rec.setError, onDownloaded);
  return (
    <section class="wz-step-content">
      <h1>Model</h1>
      <HardwareLine />
      {rec.row ? (
        <Recommended row={rec.row} running={dl.running} pct={dl.pct} onUse={use} onDownload={dl.download} />
      ) : (
        <p class="hint">Choosing the best model for your language…</p>
      )}
      {rec.error && (
        <p class="error-line" role="alert">
          {rec.error}
        </p>
      )}
    </section>
  );
}

interface RecommendedProps {
  row: ModelListEntry;
  running: boolean;
  pct: number | null;
  onUse: (id: string) => void;
  onDownload: (id: string) => void;
}

function Recommended({ row, running, pct, onUse, onDownload }: RecommendedProps) {
  const size = formatSize(row.sizeBytes);
  return (
    <div class="wz-model">
      <p>
        Recommended for your language: <strong>{row.displayName}</strong> <span class="size">({size})</span>
      </p>
      {/* An active model whose file is missing is offered for download like any other. */}
      {row.active && row.downloaded ? (
        <p class="wz-accent">✓ Ready to go — this model is active. No download needed.</p>
      ) : row.downloaded ? (
        <button type="button" class="btn btn-primary" disabled={running} onClick={() => onUse(row.id)}>
          {`Use ${row.displayName}`}
        </button>
      ) : (
        <>
          <button type="button" class="btn btn-primary" disabled={running} onClick={() => onDownload(row.id)}>
            {running ? (pct === null ? "Downloading…" : `Downloading… ${pct}%`) : `Download & use (${size})`}
          </button>
          <p class="hint">One-time download. You can also change models anytime in Settings &gt; Models.</p>
        </>
      )}
    </div>
  );
}
