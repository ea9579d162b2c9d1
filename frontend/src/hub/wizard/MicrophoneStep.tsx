// Microphone access and a level test. The test only shows that signal reaches the app;
// nothing is transcribed here.
import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../lib/ipc";
import { logFailed } from "../../lib/log";
import type { MicLevelPayload, PermissionStatus } from "../../lib/types";
import { useGone, useEvent } from "../../lib/gone";
import { useInterval } from "./hooks";

// The loudest level that counts as having heard speech.
const HEARD_RMS = 0.03;

type Result = "heard" | "silent" | null;

function meterFill(level: number): number {
  return Math.min(1, 4 * level);
}

function useMicPermission() {
  const gone = useGone();
  const [status, setStatus] = useState<PermissionStatus | null>(null);
  const [requesting, setRequesting] = useState(false);
  const adopt = (s: PermissionStatus) => !gone.current && setStatus(s);

  useInterval(() => {
    invoke<PermissionStatus>("get_permissions").then(adopt, () => logFailed("get_permissions"));
  }, 2000);

  const request = () => {
    setRequesting(true);
    invoke<PermissionStatus>("request_mic_permission")
      .then(adopt, () => logFailed("request_mic_permission"))
      .finally(() => !gone.current && setRequesting(false));
  };
  return { granted: status?.mic === true, requesting, request };
}

function useLevelTest() {
  const [running, setRunning] = useState(false);
  const [level, setLevel] = useState(0);
  const [result, setResult] = useState<Result>(null);
  const loudest = useRef(0);
  // Read by the event handler and the clean-up, which must not wait for a render.
  const runningNow = useRef(false);
  const setTesting = (on: boolean) => {
    runningNow.current = on;
    setRunning(on);
  };

  useEvent<MicLevelPayload>("mic:level", ({ rms }) => {
    if (!runningNow.current) return; // levels only count during a test
    const value = typeof rms === "number" && Number.isFinite(rms) ? rms : 0;
    setLevel(value);
    if (value > loudest.current) {
      loudest.current = value;
      if (value >= HEARD_RMS) setResult("heard");
    }
  });

  // Leaving the step must not leave the microphone open.
  useEffect(
    () => () => {
      if (runningNow.current) invoke("cancel_listening").catch(() => logFailed("cancel_listening"));
    },
    [],
  );

  const start = () => {
    loudest.current = 0;
    setLevel(0);
    setResult(null);
    setTesting(true);
    invoke("start_listening").catch((e) => {
      console.error("start_listening failed", e);
      if (runningNow.current) setTesting(false);
    });
  };
  const stop = () => {
    setTesting(false);
    setLevel(0);
    if (loudest.current < HEARD_RMS) setResult("silent");
    invoke("cancel_listening").catch(() => logFailed("cancel_listening"));
  };
  return { running, level, result, start, stop };
}

function TestLine({ granted, running, result }: { granted: boolean; running: boolean; result: Result }) {
  if (!granted) return <p class="hint">Grant microphone access above before testing.</p>;
  if (result === "heard") return <p class="wz-accent">✓ We hear you loud and clear.</p>;
  if (running) return <p>Say something out loud — e.g. “testing, one two three”.</p>;
  if (result === "silent") {
    return (
      <p class="error-line" role="alert">
        We didn’t hear any speech. Check the input device and volume in System Settings → Sound → Input, then test
        again.
      </p>
    );
  }
  return null;
}

export function MicrophoneStep() {
  const mic = useMicPermission();
  const test = useLevelTest();
  return (
    <section class="wz-step-content">
      <h1>Microphone</h1>
      <p>Tavlo Vadader needs microphone access to capture what you say.</p>
      {mic.granted ? (
        <p class="wz-accent">✓ Microphone access granted</p>
      ) : (
        <button type="button" class="btn btn-primary" disabled={mic.requesting} onClick={mic.request}>
          Request microphone access
        </button>
      )}
      <div class="wz-mic-test">
        <button
          type="button"
          class="btn"
          disabled={!mic.granted && !test.running}
          onClick={test.running ? test.stop : test.start}
        >
          {test.running ? "Stop test" : "Test microphone"}
        </button>
        {test.running && (
          <div
            class="wz-meter"
            role="meter"
            aria-label="Microphone level"
            aria-valuemin={0}
            aria-valuemax={1}
            aria-valuenow={meterFill(test.level)}
          >
            <div class="wz-meter-fill" style={{ width: `${meterFill(test.level) * 100}%` }} />
          </div>
        )}
      </div>
      <TestLine granted={mic.granted} running={test.running} result={test.result} />
      <p class="hint">
        Words are transcribed in the final step’s try-it box — this test only checks that your microphone signal
        reaches the app.
      </p>
    </section>
  );
}
