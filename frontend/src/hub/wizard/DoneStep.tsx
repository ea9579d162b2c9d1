// The last step: a demonstration, then a box to try the real thing. The working copy is
// sent to the core on entry and on every change, so the chosen hotkeys are live here.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../lib/ipc";
import { displayBinding } from "../../lib/hotkey";
import type { Config, ErrorPayload, PillState, PillStatePayload } from "../../lib/types";
import { Demo } from "./Demo";
import { useGone, useEvent } from "../../lib/gone";
import { useDownloaded, useInterval } from "./hooks";
import { isPillState, tryItStatus } from "./status";

const TONE_CLASS = { error: "error-line", muted: "hint", accent: "wz-accent" };

// `asking` false stops the questions (nothing can become ready).
function useReady(asking: boolean): boolean {
  const gone = useGone();
  const [ready, setReady] = useState(false);
  // A failed question counts as ready: the box must not wait on a poll that cannot answer.
  useInterval(
    () => {
      invoke<boolean>("get_stt_ready").then(
        (r) => !gone.current && r === true && setReady(true),
        () => !gone.current && setReady(true),
      );
    },
    1500,
    !ready && asking,
  );
  return ready;
}

function usePipelineState() {
  const [state, setState] = useState<PillState>("idle");
  const [message, setMessage] = useState<string | null>(null);
  useEvent<PillStatePayload>("pill:state", ({ state: word }) => {
    if (!isPillState(word)) return;
    setState(word);
    if (word === "listening") setMessage(null);
  });
  useEvent<ErrorPayload>("error", ({ message: text }) => {
    if (typeof text === "string") setMessage(text);
  });
  return { state, message };
}

// `fetched`: a model was downloaded in the wizard, so the engine starts with the first
// dictation rather than before it.
export function DoneStep({ working, fetched = false }: { working: Config; fetched?: boolean }) {
  useEffect(() => {
    invoke("set_config", { config: working }).catch(() =>
      console.error("failed to register hotkeys for the try-it step"),
    );
  }, [working]);
  const missing = useDownloaded(working.stt.activeModel) === false;
  const ready = useReady(!missing) || fetched;
  const { state, message } = usePipelineState();
  const status = tryItStatus(state, message, ready, missing);
  const shown = displayBinding(working.hotkeys.pushToTalk);
  return (
    <section class="wz-step-content">
      <h1>You’re set up</h1>
      <p>
        Hold <strong>{shown}</strong>, speak, then let go — the text appears where your cursor is. Like this:
      </p>
      <Demo keys={shown.split(" + ")} />
      <label for="wz-try-it" class="wz-try-it-label">Now you — click the box below and try it for real:</label>
      <textarea
        id="wz-try-it"
        class="wz-try-it"
        rows={4}
        placeholder={`Click here, then hold ${shown} and speak.`}
      />
      <p class={`wz-status ${TONE_CLASS[status.tone]}`} role={status.tone === "error" ? "alert" : "status"}>
        {status.text}
      </p>
      <p class="hint">This box uses the real injection path — the same one used once you focus a field in any other app.</p>
    </section>
  );
}
