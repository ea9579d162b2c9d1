import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { barHeight } from "./bars";
import { createPillMachine, INITIAL_VIEW, type PillClock, type PillView } from "./machine";
import { listenAll, type Listen } from "./subscribe";

function Body({ view }: { view: PillView }) {
  switch (view.state) {
    case "listening":
      return (
        <div class="pill-waveform">
          {view.levels.map((level, i) => (
            <div key={i} class="pill-bar" style={{ height: `${barHeight(level)}px` }} />
          ))}
        </div>
      );
    case "transcribing":
      return (
        <div class="pill-dots">
          <span class="pill-dot-item" />
          <span class="pill-dot-item" />
          <span class="pill-dot-item" />
        </div>
      );
    case "injecting":
      return (
        <div class="pill-inject">
          <div class="pill-check" />
        </div>
      );
    default:
      return <ErrorBody text={view.errorText} />;
  }
}

// Room left clear at each of the pill's rounded ends, and the smallest size a notice
// shrinks to.
const NOTICE_INSET = 14;
const NOTICE_MIN_PX = 9;

// A notice wider than the pill is drawn smaller until it fits; the pill keeps its size.
function fitNotice(body: HTMLElement, text: HTMLElement): void {
  text.style.fontSize = "";
  const pill = body.parentElement;
  if (!pill) return;
  const room = pill.clientWidth - 2 * NOTICE_INSET;
  let size = parseFloat(getComputedStyle(text).fontSize);
  while (body.getBoundingClientRect().width > room && size > NOTICE_MIN_PX) {
    size = Math.max(NOTICE_MIN_PX, size - 0.5);
    text.style.fontSize = `${size}px`;
  }
}

function ErrorBody({ text }: { text: string }) {
  const body = useRef<HTMLDivElement>(null);
  const words = useRef<HTMLSpanElement>(null);
  useLayoutEffect(() => {
    if (body.current && words.current) fitNotice(body.current, words.current);
  }, [text]);
  return (
    <div class="pill-error-body" ref={body}>
      <span class="pill-error-glyph">!</span>
      <span class="pill-error-text" ref={words}>
        {text}
      </span>
    </div>
  );
}

export function PillDrawing({ view }: { view: PillView }) {
  if (view.state === "idle") return <div class="pill pill-idle" />;
  return (
    <div class={`pill pill-${view.state}`}>
      <Body view={view} />
    </div>
  );
}

export const realClock: PillClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (timer) => window.clearTimeout(timer as number),
};

// The pill page: follows the dictation's events from its first render (a layout effect
// runs during that render, so no early event is missed) until it is unmounted.
export function PillPage({ listen, clock = realClock }: { listen: Listen; clock?: PillClock }) {
  const [view, setView] = useState(INITIAL_VIEW);
  useLayoutEffect(() => {
    const pill = createPillMachine(clock, setView);
    const stop = listenAll(listen, [
      ["pill:state", pill.onState],
      ["error", pill.onError],
      ["mic:level", pill.onLevel],
    ]);
    return () => {
      stop();
      pill.dispose();
    };
  }, [listen, clock]);
  return <PillDrawing view={view} />;
}
