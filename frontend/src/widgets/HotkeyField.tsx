import { useEffect, useRef, useState } from "preact/hooks";
import { bindingFromEvent, displayBinding } from "../lib/hotkey";
import { invoke } from "../lib/ipc";
import { useGone } from "../lib/gone";
import { logFailed } from "../lib/log";
import { trimError } from "../lib/text";

export interface HotkeyFieldProps {
  id: string;
  label: string;
  /** The binding to show (saved or working); the field returns to it whenever it changes. */
  value: string;
  placeholder?: string;
  /** Runs at once with a captured binding, before validate_hotkey answers. */
  onCaptured?: (binding: string) => void;
  /** Runs once validate_hotkey accepted the binding, before the field is left. */
  onAccepted?: (binding: string) => void | Promise<void>;
}

// Hotkeys are suspended while the field has focus, so the combination being pressed does
// not start a dictation.
function hotkeys(cmd: "suspend_hotkeys" | "resume_hotkeys"): void {
  invoke(cmd).catch(() => logFailed(cmd));
}

export function HotkeyField(p: HotkeyFieldProps) {
  const [shown, setShown] = useState(p.value);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const gone = useGone();
  const latest = useRef(p);
  latest.current = p;

  useEffect(() => setShown(p.value), [p.value]);

  const accepted = async (binding: string) => {
    setError(null);
    try {
      await latest.current.onAccepted?.(binding);
    } catch (err) {
      console.error("saving the hotkey failed", err);
    }
    if (!gone.current) input.current?.blur();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    // Tab and Shift+Tab alone move the focus: the field must not trap the keyboard, and a
    // global Shift+Tab would start dictation in every program.
    if (e.code === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey) return;
    e.preventDefault();
    if (e.key === "Escape") {
      input.current?.blur();
      return;
    }
    const binding = bindingFromEvent(e);
    if (binding === null) return;
    setShown(binding);
    latest.current.onCaptured?.(binding);
    invoke("validate_hotkey", { binding }).then(
      () => {
        if (!gone.current) void accepted(binding);
      },
      (text) => {
        if (!gone.current) setError(trimError(String(text)));
      },
    );
  };

  const errorId = `${p.id}-error`;
  return (
    <div class="hotkey-field">
      <label for={p.id}>{p.label}</label>
      <input
        id={p.id}
        ref={input}
        type="text"
        readOnly
        value={displayBinding(shown)}
        placeholder={p.placeholder}
        aria-invalid={error ? "true" : undefined}
        aria-describedby={error ? errorId : undefined}
        onKeyDown={onKeyDown}
        onPaste={(e) => e.preventDefault()}
        onFocus={() => hotkeys("suspend_hotkeys")}
        onBlur={() => hotkeys("resume_hotkeys")}
      />
      {error && (
        <p id={errorId} class="error-line" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}
