import { Component, type ComponentChildren } from "preact";

// Drawn like the boot script's fatal screen, without depending on the style sheets.
export const FATAL_STYLE =
  "position:fixed;inset:0;z-index:2147483647;margin:0;padding:16px;overflow:auto;" +
  "background:#ffffff;color:#1a1a1a;font:13px/1.5 monospace;white-space:pre-wrap;word-break:break-word;";

interface State {
  error: unknown;
}

function describe(error: unknown): string {
  if (error instanceof Error) return error.stack || error.message;
  return String(error);
}

export class ErrorBoundary extends Component<{ children: ComponentChildren }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error ?? "unknown error" };
  }

  componentDidCatch(error: unknown): void {
    console.error("Tavlo Vadader Hub render error", error);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    return (
      <pre class="render-error" role="alert" style={FATAL_STYLE}>
        {`Tavlo Vadader hit an error while rendering.\n\n${describe(this.state.error)}`}
      </pre>
    );
  }
}
