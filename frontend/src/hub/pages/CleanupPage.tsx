import { useCallback, useEffect, useState } from "preact/hooks";
import { useGone } from "../../lib/gone";
import { invoke } from "../../lib/ipc";
import { isInstalled } from "../../lib/text";
import type { CleanupIntensity, OllamaStatus } from "../../lib/types";
import { PullWidget } from "../../widgets/PullWidget";
import { BlurField, ErrorLine, Section, SelectField, StatusRow, Switch, type Choice } from "./controls";
import { useSaver, type SettingsPageProps } from "./saver";
import "./pages.css";

const INTENSITIES: readonly (Choice<CleanupIntensity> & { description: string })[] = [
  { value: "none", label: "None", description: "Transcript is injected exactly as spoken." },
  { value: "light", label: "Light", description: "Fixes punctuation and casing only." },
  { value: "medium", label: "Medium", description: "Removes filler words and fixes grammar." },
  { value: "high", label: "High", description: "Rewrites for clarity and conciseness." },
];

// undefined: no answer yet; null: the call failed.
type Status = OllamaStatus | null | undefined;

function ollamaRow(status: Status) {
  if (status === undefined) return <StatusRow dot="plain" text="checking…" />;
  if (status === null) return <StatusRow dot="bad" text="status unavailable" />;
  if (!status.reachable) return <StatusRow dot="plain" text="not reachable" />;
  return <StatusRow dot="on" text={`reachable — ${status.models.length} model(s) installed`} />;
}

export function CleanupPage({ config, setConfig }: SettingsPageProps) {
  const gone = useGone();
  const { error, save } = useSaver(setConfig);
  const [status, setStatus] = useState<Status>(undefined);
  const cleanup = config.cleanup;
  const edit = (change: Partial<typeof cleanup>) => void save({ ...config, cleanup: { ...cleanup, ...change } });

  const refreshStatus = useCallback(() => {
    if (gone.current) return;
    invoke<OllamaStatus>("get_ollama_status").then(
      (s) => !gone.current && setStatus(s),
      () => !gone.current && setStatus(null),
    );
  }, [gone]);
  useEffect(refreshStatus, []);

  const description = INTENSITIES.find((i) => i.value === cleanup.intensity)?.description;
  const model = cleanup.ollamaModel;
  const offerPull = !!status?.reachable && model !== "" && !isInstalled(model, status.models);

  return (
    <div class="page cleanup-page">
      <Section title="Cleanup intensity">
        <SelectField
          id="cleanup-intensity"
          label="Intensity"
          value={cleanup.intensity}
          choices={INTENSITIES}
          onChange={(intensity) => edit({ intensity })}
        />
        {description && <p class="hint">{description}</p>}
      </Section>

      <Section title="Ollama">
        {ollamaRow(status)}
        <BlurField
          id="ollama-url"
          label="Ollama URL"
          value={cleanup.ollamaUrl}
          onCommit={(ollamaUrl) => edit({ ollamaUrl })}
        />
        <BlurField
          id="ollama-model"
          label="Ollama model"
          value={model}
          onCommit={(ollamaModel) => edit({ ollamaModel })}
        />
        {offerPull && <PullWidget key={model} model={model} onInstalled={refreshStatus} />}
      </Section>

      <section class="section">
        <Switch
          id="rule-fallback"
          label="Fall back to rule-based cleanup"
          description="Used when Ollama is unreachable or times out."
          checked={cleanup.ruleFallback}
          onChange={(ruleFallback) => edit({ ruleFallback })}
        />
      </section>

      <ErrorLine text={error} />
    </div>
  );
}
