import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { useGone } from "../../lib/gone";
import { invoke } from "../../lib/ipc";
import type { HistoryItem } from "../../lib/types";
import { ErrorLine } from "./controls";
import { useRowState } from "./rows";
import { historyMeta } from "./text";
import "./pages.css";

const LIMIT = 50;
const CLEAR_QUESTION = "Delete all transcript history? This cannot be undone.";

export function HistoryPage() {
  const gone = useGone();
  const [query, setQuery] = useState("");
  const [items, setItems] = useState<HistoryItem[] | null>(null);
  const [listError, setListError] = useState<string | null>(null);
  const rows = useRowState<number>();
  // The list shown is the answer to the newest request, whatever order answers come in.
  const asked = useRef(0);
  const current = useRef(query);
  current.current = query;

  const list = useCallback(
    (q: string) => {
      if (gone.current) return;
      const ticket = ++asked.current;
      invoke<HistoryItem[]>("list_history", { query: q, limit: LIMIT }).then(
        (found) => {
          if (gone.current || ticket !== asked.current) return;
          setItems(found);
          setListError(null);
        },
        (text: string) => !gone.current && ticket === asked.current && setListError(text),
      );
    },
    [gone],
  );
  useEffect(() => list(""), []);

  const search = (q: string) => {
    setQuery(q);
    list(q);
  };
  const clearAll = () => {
    if (!window.confirm(CLEAR_QUESTION)) return;
    setListError(null);
    invoke("delete_history", {}).then(
      () => list(current.current),
      (text: string) => !gone.current && setListError(text),
    );
  };

  return (
    <div class="page history-page">
      <div class="history-bar">
        <input
          type="search"
          aria-label="Search history"
          placeholder="Search history…"
          value={query}
          onInput={(e) => search(e.currentTarget.value)}
        />
        <button type="button" class="btn" onClick={clearAll}>
          Clear all
        </button>
      </div>
      <p class="hint">Re-inject types into the focused app. Click into the target app within 3 seconds after pressing Re-inject.</p>
      <ErrorLine text={listError} />
      {items === null && listError === null && <p class="hint">Loading history…</p>}
      {items !== null && items.length === 0 && <p class="hint">No history yet.</p>}
      {items !== null && items.length > 0 && (
        <ul class="history-list">
          {items.map((item) => (
            <HistoryEntry
              key={item.id}
              item={item}
              busy={rows.busy(item.id)}
              error={rows.error(item.id)}
              run={(call, after) => void rows.run(item.id, call, after)}
              relist={() => list(current.current)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}

function copy(text: string): void {
  // A refused write leaves the page as it is.
  navigator.clipboard?.writeText(text).catch(() => undefined);
}

function HistoryEntry(p: {
  item: HistoryItem;
  busy: boolean;
  error: string | null;
  run: (call: () => Promise<unknown>, after?: () => void) => void;
  relist: () => void;
}) {
  const [showRaw, setShowRaw] = useState(false);
  const { item, busy } = p;
  const id = item.id;
  return (
    <li class="history-item">
      <div class="hint history-meta">
        {historyMeta(item).map((part, i) => (
          <span key={i}>{part}</span>
        ))}
      </div>
      <p class="history-text">{item.cleanedText}</p>
      <button type="button" class="link-button" aria-expanded={showRaw} onClick={() => setShowRaw(!showRaw)}>
        {showRaw ? "hide raw" : "show raw"}
      </button>
      {showRaw && <p class="history-raw">{item.rawTranscript}</p>}
      <div class="row-actions">
        <button type="button" class="btn" disabled={busy} onClick={() => copy(item.cleanedText)}>
          Copy
        </button>
        <button type="button" class="btn" disabled={busy} onClick={() => p.run(() => invoke("reinject_history", { id }))}>
          Re-inject
        </button>
        <button
          type="button"
          class="btn"
          disabled={busy}
          onClick={() => p.run(() => invoke("reinject_history", { id, useRaw: true }))}
        >
          Re-inject raw
        </button>
        <button type="button" class="btn" disabled={busy} onClick={() => p.run(() => invoke("delete_history", { id }), p.relist)}>
          Delete
        </button>
      </div>
      <ErrorLine text={p.error} />
    </li>
  );
}
