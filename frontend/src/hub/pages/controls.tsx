// Form pieces the three settings pages share, on the hub's shared classes.
import type { ComponentChildren } from "preact";
import { useEffect, useState } from "preact/hooks";

export function ErrorLine(p: { text: string | null; id?: string }) {
  if (!p.text) return null;
  return (
    <p class="error-line" role="alert" id={p.id}>
      {p.text}
    </p>
  );
}

export function Section(p: { title: string; children: ComponentChildren }) {
  return (
    <section class="section">
      <h2>{p.title}</h2>
      {p.children}
    </section>
  );
}

export type Dot = "on" | "bad" | "plain";

export function StatusRow(p: { dot: Dot; text: string }) {
  const dot = p.dot === "plain" ? "dot" : `dot ${p.dot}`;
  return (
    <div class="status-row">
      <span class={dot} aria-hidden="true" />
      <span>{p.text}</span>
    </div>
  );
}

export function Switch(p: {
  id: string;
  label: string;
  checked: boolean;
  description?: string;
  onChange: (checked: boolean) => void;
}) {
  const described = p.description ? `${p.id}-about` : undefined;
  return (
    <div class="page-switch">
      <label class="switch" for={p.id}>
        <input
          type="checkbox"
          id={p.id}
          checked={p.checked}
          aria-describedby={described}
          onChange={(e) => p.onChange(e.currentTarget.checked)}
        />
        <span>{p.label}</span>
      </label>
      {p.description && (
        <p class="hint" id={described}>
          {p.description}
        </p>
      )}
    </div>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: string;
}

export function SelectField<T extends string>(p: {
  id: string;
  label: string;
  value: T;
  choices: readonly Choice<T>[];
  onChange: (value: T) => void;
}) {
  return (
    <div class="page-field">
      <label for={p.id}>{p.label}</label>
      <select id={p.id} value={p.value} onChange={(e) => p.onChange(e.currentTarget.value as T)}>
        {p.choices.map((c) => (
          <option key={c.value} value={c.value}>
            {c.label}
          </option>
        ))}
      </select>
    </div>
  );
}

// A text field that keeps its own text while edited and hands it over on blur. It shows
// `value` again whenever that changes; onCommit may return the text to show instead.
export function BlurField(p: {
  id: string;
  label: string;
  value: string;
  placeholder?: string;
  inputMode?: "numeric";
  error?: string | null;
  onCommit: (text: string) => string | void;
}) {
  const [text, setText] = useState(p.value);
  useEffect(() => setText(p.value), [p.value]);
  const errorId = `${p.id}-error`;
  return (
    <div class="page-field">
      <label for={p.id}>{p.label}</label>
      <input
        id={p.id}
        type="text"
        inputMode={p.inputMode}
        value={text}
        placeholder={p.placeholder}
        aria-invalid={p.error ? true : undefined}
        aria-describedby={p.error ? errorId : undefined}
        onInput={(e) => setText(e.currentTarget.value)}
        onBlur={(e) => {
          // Read the element: a blur may follow the last keystroke before a re-render.
          const shown = p.onCommit(e.currentTarget.value);
          if (typeof shown === "string") setText(shown);
        }}
      />
      <ErrorLine text={p.error ?? null} id={errorId} />
    </div>
  );
}
