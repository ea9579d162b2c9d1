import { useCallback, useEffect, useState } from "preact/hooks";
import { useEvent, useGone } from "../../lib/gone";
import { invoke } from "../../lib/ipc";
import { logFailed } from "../../lib/log";
import { formatSize } from "../../lib/text";
import type { HardwareInfo, ModelListEntry } from "../../lib/types";
import { ErrorLine } from "./controls";
import { useRowState } from "./rows";
import { hardwareLine } from "./text";
import "./pages.css";

interface ModelProgress {
  id: string;
  pct: number;
}

type Action = "download_model" | "select_model" | "delete_model";

function badges(m: ModelListEntry): string[] {
  const flags: [boolean, string][] = [
    [m.recommended, "Recommended"],
    [m.multilingual, "Multilingual"],
    [m.active, "Active"],
    [m.downloaded, "Downloaded"],
  ];
  return flags.filter(([on]) => on).map(([, name]) => name);
}

export function ModelsPage() {
  const gone = useGone();
  const [hardware, setHardware] = useState<HardwareInfo | null>(null);
  const [models, setModels] = useState<ModelListEntry[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const rows = useRowState<string>();
  const [percent, setPercent] = useState<Map<string, number>>(new Map());

  const setPct = (id: string, pct: number | null) =>
    !gone.current &&
    setPercent((old) => {
      const next = new Map(old);
      if (pct === null) next.delete(id);
      else next.set(id, pct);
      return next;
    });

  const refresh = useCallback(() => {
    if (gone.current) return;
    invoke<ModelListEntry[]>("list_models").then(
      (list) => {
        if (gone.current) return;
        setModels(list);
        setListError(null);
      },
      (text: string) => !gone.current && setListError(text),
    );
  }, [gone]);

  useEffect(() => {
    invoke<HardwareInfo>("get_hardware_tier").then(
      (info) => !gone.current && setHardware(info),
      () => logFailed("get_hardware_tier"),
    );
    refresh();
  }, []);

  useEvent<ModelProgress>("model:progress", ({ id, pct }) => {
    if (pct < 100) {
      setPct(id, pct);
    } else {
      setPct(id, null);
      refresh();
    }
  });

  const act = async (cmd: Action, id: string) => {
    const download = cmd === "download_model";
    if (download) setPct(id, 0);
    await rows.run(id, () => invoke(cmd, { id }), refresh);
    if (download) setPct(id, null);
  };

  return (
    <div class="page models-page">
      <p class="hardware-line">{hardwareLine(hardware)}</p>
      <ErrorLine text={listError} />
      {models === null && listError === null && <p class="hint">Loading models…</p>}
      {models !== null && (
        <table class="models-table">
          <thead>
            <tr>
              <th scope="col">Model</th>
              <th scope="col">Size</th>
              <th scope="col" />
            </tr>
          </thead>
          <tbody>
            {models.map((m) => (
              <ModelRow
                key={m.id}
                model={m}
                pct={percent.get(m.id)}
                busy={rows.busy(m.id)}
                error={rows.error(m.id)}
                act={(cmd) => void act(cmd, m.id)}
              />
            ))}
          </tbody>
        </table>
      )}
    </div>
  );
}

function ModelRow(p: {
  model: ModelListEntry;
  pct: number | undefined;
  busy: boolean;
  error: string | null;
  act: (cmd: Action) => void;
}) {
  const m = p.model;
  return (
    <tr class={m.active ? "active" : undefined}>
      <td>
        <span class="model-name">{m.displayName}</span>
        {badges(m).map((b) => (
          <span key={b} class="badge">
            {b}
          </span>
        ))}
        {m.active && !m.downloaded && (
          <p class="hint">The active model isn’t downloaded yet — download it to dictate.</p>
        )}
        {p.pct !== undefined && (
          <progress max={100} value={p.pct} aria-label={`${m.displayName} download progress`} />
        )}
        <ErrorLine text={p.error} />
      </td>
      <td class="size">{formatSize(m.sizeBytes)}</td>
      <td>
        <div class="row-actions">
          <ModelActions {...p} />
        </div>
      </td>
    </tr>
  );
}

function ModelActions(p: { model: ModelListEntry; pct: number | undefined; busy: boolean; act: (cmd: Action) => void }) {
  // An active model whose file is missing is offered for download like any other.
  if (p.model.active && p.model.downloaded) return <span class="active-label">Active</span>;
  if (p.model.downloaded) {
    return (
      <>
        <button type="button" class="btn" disabled={p.busy} onClick={() => p.act("select_model")}>
          Use
        </button>
        <button type="button" class="btn" disabled={p.busy} onClick={() => p.act("delete_model")}>
          Delete
        </button>
      </>
    );
  }
  return (
    <button type="button" class="btn btn-primary" disabled={p.busy} onClick={() => p.act("download_model")}>
      {p.pct === undefined ? "Download" : `Downloading… ${p.pct}%`}
    </button>
  );
}
