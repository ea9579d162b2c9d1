import type { ComponentChildren } from "preact";
import { LAST_STEP, STEP_COUNT } from "./progress";

interface FrameProps {
  index: number;
  title: string;
  persistError: string | null;
  onBack: () => void;
  onNext: () => void;
  children: ComponentChildren;
}

export function Frame({ index, title, persistError, onBack, onNext, children }: FrameProps) {
  const last = index === LAST_STEP;
  return (
    <div class="wz-frame">
      <header class="wz-header">
        <span class="wz-wordmark">Tavlo Vadader</span>
        <span class="wz-step">{`Step ${index + 1} of ${STEP_COUNT} — ${title}`}</span>
      </header>
      <div class="wz-body">{children}</div>
      {persistError && (
        <p class="error-line wz-persist" role="alert">
          {persistError}
        </p>
      )}
      <footer class="wz-footer">
        {/* The header already says which step this is; the dots are only a picture of it. */}
        <div class="wz-dots" aria-hidden="true">
          {Array.from({ length: STEP_COUNT }, (_, i) => (
            <span key={i} class={i === index ? "wz-dot wz-dot-current" : "wz-dot"} />
          ))}
        </div>
        <div class="wz-nav">
          {index > 0 && (
            <button type="button" class="btn" onClick={onBack}>
              Back
            </button>
          )}
          <button type="button" class="btn btn-primary" onClick={onNext}>
            {last ? "Finish" : "Continue"}
          </button>
        </div>
      </footer>
    </div>
  );
}
