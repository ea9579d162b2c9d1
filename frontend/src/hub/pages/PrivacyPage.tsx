import { useState } from "preact/hooks";
import { isMac } from "../../lib/text";
import { PermissionsPanel } from "../../widgets/PermissionsPanel";
import { BlurField, ErrorLine, Section, Switch } from "./controls";
import { useSaver, type SettingsPageProps } from "./saver";
import { parseRetention, RETENTION_ERROR } from "./text";
import "./pages.css";

export function PrivacyPage({ config, setConfig }: SettingsPageProps) {
  const { error, save } = useSaver(setConfig);
  const [rangeError, setRangeError] = useState<string | null>(null);
  const history = config.history;
  const edit = (change: Partial<typeof history>) => void save({ ...config, history: { ...history, ...change } });

  const commitRetention = (text: string) => {
    const retentionDays = parseRetention(text);
    if (retentionDays === null) {
      setRangeError(RETENTION_ERROR);
      return;
    }
    setRangeError(null);
    edit({ retentionDays });
    return String(retentionDays);
  };

  return (
    <div class="page privacy-page">
      <Section title="System permissions">
        <PermissionsPanel kinds={["mic", "accessibility", "inputMonitoring"]} />
        {isMac() && (
          <p class="hint">
            macOS resets Accessibility and Input Monitoring when the app binary changes (e.g. after an update) — if dictation suddenly stops inserting text, check here first.
          </p>
        )}
      </Section>

      <Section title="Local-only">
        <p>
          Tavlo Vadader runs entirely on this machine. Audio capture, transcription, and cleanup all happen locally — no audio or text ever leaves this device.
        </p>
      </Section>

      <Section title="No telemetry, no cloud">
        <p>
          Tavlo Vadader collects nothing and never phones home. There are no accounts, no analytics, and no cloud services — the app works fully offline, and updates only ever happen when you check for them yourself.
        </p>
      </Section>

      <Section title="History">
        <Switch
          id="history-enabled"
          label="Keep transcript history"
          checked={history.enabled}
          onChange={(enabled) => edit({ enabled })}
        />
        <BlurField
          id="retention-days"
          label="Retention (days)"
          inputMode="numeric"
          value={String(history.retentionDays)}
          error={rangeError}
          onCommit={commitRetention}
        />
      </Section>

      <ErrorLine text={error} />
    </div>
  );
}
