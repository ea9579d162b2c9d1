import { Fragment } from "preact";
import { useCallback, useEffect, useState } from "preact/hooks";
import { useGone } from "../../lib/gone";
import { invoke } from "../../lib/ipc";
import { logFailed } from "../../lib/log";
import { trimError } from "../../lib/text";
import type { BindingStatus, Config, HotkeyStatus, InjectionMethod, Language } from "../../lib/types";
import { HotkeyField } from "../../widgets/HotkeyField";
import { BlurField, ErrorLine, Section, SelectField, StatusRow, Switch, type Choice } from "./controls";
import { useSaver, type SettingsPageProps } from "./saver";
import { parseHints } from "./text";
import "./pages.css";

const HOTKEYS = [
  { key: "pushToTalk", label: "Push-to-talk" },
  { key: "toggle", label: "Toggle" },
] as const;

const METHODS: readonly Choice<InjectionMethod>[] = [
  { value: "paste", label: "Paste" },
  { value: "type", label: "Type" },
  { value: "auto", label: "Auto" },
];

function resumeHotkeys(): void {
  invoke("resume_hotkeys").catch(() => logFailed("resume_hotkeys"));
}

// A focused capture field suspends the hotkeys; leaving the page or hiding the window must
// never leave them suspended.
function useResumeWhenLeft(): void {
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState === "hidden") resumeHotkeys();
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      document.removeEventListener("visibilitychange", onVisibility);
      resumeHotkeys();
    };
  }, []);
}

function bindingRow(label: string, status: BindingStatus | null) {
  if (!status) return <StatusRow dot="plain" text={`${label}: checking…`} />;
  const state = status.registered ? "registered" : "not registered";
  const error = status.error ? ` — ${trimError(status.error)}` : "";
  const dot = status.registered ? "on" : status.error ? "bad" : "plain";
  return <StatusRow dot={dot} text={`${label}: ${state}${error}`} />;
}

function languageChoices(languages: Language[]): Choice<string>[] {
  return [
    { value: "auto", label: "Auto-detect (mixed)" },
    ...languages.map((l) => ({ value: l.code, label: `${l.nativeName} (${l.englishName})` })),
  ];
}

export function GeneralPage({ config, setConfig }: SettingsPageProps) {
  const gone = useGone();
  const { error, save } = useSaver(setConfig);
  const [status, setStatus] = useState<HotkeyStatus | null>(null);
  const [languages, setLanguages] = useState<Language[]>([]);

  const refreshStatus = useCallback(() => {
    if (gone.current) return;
    invoke<HotkeyStatus>("get_hotkey_status").then(
      (s) => !gone.current && setStatus(s),
      () => logFailed("get_hotkey_status"),
    );
  }, [gone]);

  useEffect(() => {
    refreshStatus();
    invoke<Language[]>("supported_languages").then(
      (l) => !gone.current && setLanguages(l),
      () => logFailed("supported_languages"),
    );
  }, []);
  useResumeWhenLeft();

  const edit = async (edited: Config) => {
    if (await save(edited)) refreshStatus();
  };
  const section = <K extends keyof Config>(key: K, change: Partial<Config[K]>) =>
    edit({ ...config, [key]: { ...(config[key] as object), ...change } });

  return (
    <div class="page general-page">
      <Section title="Hotkeys">
        <p>Hold the push-to-talk combo to dictate, or use the toggle combo to start and stop with separate presses.</p>
        {HOTKEYS.map(({ key, label }) => (
          <Fragment key={key}>
            <HotkeyField
              id={`hotkey-${key}`}
              label={label}
              value={config.hotkeys[key]}
              placeholder="Click, then press the combo"
              onAccepted={(binding) => section("hotkeys", { [key]: binding })}
            />
            {bindingRow(label, status?.[key] ?? null)}
          </Fragment>
        ))}
        <p class="hint">Click a field and press the new combo (at least one modifier). Esc leaves it unchanged.</p>
      </Section>

      <Section title="Injection">
        <SelectField
          id="injection-method"
          label="Method"
          value={config.injection.method}
          choices={METHODS}
          onChange={(method) => section("injection", { method })}
        />
        <Switch
          id="restore-clipboard"
          label="Restore clipboard after paste"
          checked={config.injection.restoreClipboard}
          onChange={(restoreClipboard) => section("injection", { restoreClipboard })}
        />
        <Switch
          id="focus-guard"
          label="Skip insert if focus changed"
          description="If you switch apps while a dictation is transcribing, keep the text in History instead of pasting into the newly focused app."
          checked={config.injection.focusGuard}
          onChange={(focusGuard) => section("injection", { focusGuard })}
        />
      </Section>

      <Section title="Dictation">
        <SelectField
          id="stt-language"
          label="Language"
          value={config.stt.language}
          choices={languageChoices(languages)}
          onChange={(language) => section("stt", { language })}
        />
        <p class="hint">
          The language you dictate in. Norwegian and non-English languages need a matching model — set one under Models. Auto-detect handles mixed-language speech.
        </p>
        <BlurField
          id="vocab-hints"
          label="Vocabulary hints"
          value={config.stt.vocabHints.join(", ")}
          placeholder="Tavlo, Supabase, …"
          onCommit={(text) => {
            const vocabHints = parseHints(text);
            void section("stt", { vocabHints });
            return vocabHints.join(", ");
          }}
        />
        <p class="hint">Comma-separated names or jargon the model keeps mishearing; they bias transcription toward these spellings.</p>
      </Section>

      <Section title="Startup & pill">
        <Switch
          id="launch-at-login"
          label="Launch at login"
          description="Start Tavlo Vadader automatically when you sign in to your computer."
          checked={config.app.launchAtLogin}
          onChange={(launchAtLogin) => section("app", { launchAtLogin })}
        />
        <Switch
          id="pill-visible"
          label="Show pill"
          checked={config.ui.pillVisible}
          onChange={(pillVisible) => section("ui", { pillVisible })}
        />
      </Section>

      <ErrorLine text={error} />
    </div>
  );
}
