import { useEffect, useState } from "preact/hooks";
import { invoke } from "../lib/ipc";
import { useGone } from "../lib/gone";
import { logFailed } from "../lib/log";
import type { PermissionKind, PermissionStatus } from "../lib/types";

const POLL_MS = 2000;

const KINDS: Record<PermissionKind, { label: string; description: string }> = {
  mic: { label: "Microphone", description: "Hear what you say" },
  accessibility: { label: "Accessibility", description: "Type the text into other apps" },
  inputMonitoring: { label: "Input Monitoring", description: "Notice your hotkey while other apps are focused" },
};

function Heading(p: { allGranted: boolean }) {
  if (p.allGranted) return <p class="permissions-heading">✓ All permissions granted</p>;
  return (
    <p class="permissions-heading">
      Click <strong>Grant</strong> — macOS asks for your OK and takes you straight to the right switch. Flip{" "}
      <strong>Tavlo Vadader</strong> on, come back, and the status updates by itself (no restart needed).
    </p>
  );
}

function openPane(which: PermissionKind): void {
  invoke("open_permission_pane", { which }).catch(() => logFailed("open_permission_pane"));
}

interface RowProps {
  kind: PermissionKind;
  granted: boolean;
  busy: boolean;
  onGrant: () => void;
}

function Row({ kind, granted, busy, onGrant }: RowProps) {
  const { label, description } = KINDS[kind];
  return (
    <div class="status-row permission-row" role="group" aria-label={label}>
      <span class={granted ? "dot on" : "dot"} aria-hidden="true" />
      <span class="permission-label">
        <strong>{label}</strong> <span class="hint">{description}</span>
      </span>
      {granted ? (
        <span class="permission-state">✓ Granted</span>
      ) : (
        <span class="permission-state">
          <span class="hint">Not granted yet</span>{" "}
          <button type="button" class="btn btn-primary" disabled={busy} onClick={onGrant}>
            Grant
          </button>{" "}
          <button type="button" class="btn" onClick={() => openPane(kind)}>
            Open settings
          </button>
        </span>
      )}
    </div>
  );
}

export function PermissionsPanel(p: { kinds: PermissionKind[] }) {
  const [status, setStatus] = useState<PermissionStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState<Partial<Record<PermissionKind, boolean>>>({});
  const gone = useGone();

  useEffect(() => {
    let stopped = false;
    const poll = () =>
      invoke<PermissionStatus>("get_permissions").then(
        (s) => {
          if (stopped) return;
          setStatus(s);
          setError(null);
        },
        () => {
          if (stopped) return;
          logFailed("get_permissions");
          setError("Can't read permission status right now — retrying…");
        },
      );
    poll();
    const timer = setInterval(poll, POLL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, []);

  const grant = (kind: PermissionKind) => {
    setBusy((b) => ({ ...b, [kind]: true }));
    invoke<PermissionStatus>("request_permission", { which: kind })
      .then((s) => {
        if (gone.current) return;
        setStatus(s);
        // The microphone prompt may be refused silently; the pane is where to turn it on.
        if (kind === "mic" && !s.mic) openPane("mic");
      })
      .catch(() => logFailed("request_permission"))
      .finally(() => {
        if (!gone.current) setBusy((b) => ({ ...b, [kind]: false }));
      });
  };

  const allGranted = status !== null && p.kinds.every((k) => status[k]);
  return (
    <div class="permissions">
      <Heading allGranted={allGranted} />
      {p.kinds.map((kind) => (
        <Row
          key={kind}
          kind={kind}
          granted={status?.[kind] === true}
          busy={busy[kind] === true}
          onGrant={() => grant(kind)}
        />
      ))}
      {error && (
        <p class="error-line" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
