import { useEffect, useState } from "preact/hooks";
import { useGone } from "../../lib/gone";
import { invoke } from "../../lib/ipc";
import { logFailed } from "../../lib/log";
import type { UpdateInfo } from "../../lib/types";
import { Section } from "./controls";
import { afterCheck, buttonLabel, isBusy, stateText, type UpdateState } from "./update";
import "./pages.css";

export const RELEASES_URL = "https://tavlo-vadader.invalid/releases";

const NOTES = [
  "Signed build: Tavlo Vadader opens without security warnings.",
  "Microphone access is declared for the signed build.",
  "Every published release is verified before it is offered.",
];

export function AboutPage() {
  const gone = useGone();
  const [version, setVersion] = useState<string | null>(null);
  const [update, setUpdate] = useState<UpdateState>({ kind: "idle" });
  const show = (s: UpdateState) => !gone.current && setUpdate(s);

  useEffect(() => {
    invoke<string>("get_app_version").then(
      (v) => !gone.current && setVersion(v),
      () => logFailed("get_app_version"),
    );
  }, []);

  const press = () => {
    if (update.kind === "available") {
      show({ kind: "installing", info: update.info });
      // Success never answers: the application restarts.
      invoke("install_update").catch((text: string) => show({ kind: "error", text }));
      return;
    }
    show({ kind: "checking" });
    invoke<UpdateInfo | null>("check_for_update").then(
      (answer) => show(afterCheck(answer)),
      (text: string) => show({ kind: "error", text }),
    );
  };
  const text = stateText(update);

  return (
    <div class="page about-page">
      <Section title="Tavlo Vadader">
        {version !== null && <p class="about-version">Version {version}</p>}
        <button type="button" class="btn btn-primary" disabled={isBusy(update)} onClick={press}>
          {buttonLabel(update)}
        </button>
        {text && (
          <p class={update.kind === "error" ? "error-line" : "hint"} role={update.kind === "error" ? "alert" : "status"}>
            {text}
          </p>
        )}
      </Section>

      <Section title="What's new in 0.1.11">
        <ul class="release-notes">
          {NOTES.map((note) => (
            <li key={note}>{note}</li>
          ))}
        </ul>
        <a href={RELEASES_URL} target="_blank" rel="noopener noreferrer">
          View full history →
        </a>
      </Section>
    </div>
  );
}
