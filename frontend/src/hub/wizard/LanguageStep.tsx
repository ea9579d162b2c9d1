import { useEffect, useState } from "preact/hooks";
import { invoke } from "../../lib/ipc";
import { logFailed } from "../../lib/log";
import type { Language } from "../../lib/types";
import { useGone } from "../../lib/gone";
import { useDownloaded } from "./hooks";

// The catalogue's model shipped with the program, and what the English choice says when it
// is not there (nothing was shipped, or it was deleted): it is then a download away.
const BUNDLED_MODEL = "base.en-q5";
const ENGLISH_WITHOUT_BUNDLED =
  "The English model is a one-time download in the next step and is the fastest option.";

const CHOICES = [
  {
    code: "en",
    label: "English",
    description: "The bundled English model works out of the box and is the fastest option.",
  },
  {
    code: "no",
    label: "Norsk",
    description:
      "Best with the NB-Vadader Small model — grab it in the next step. Excellent for pure Norwegian; if you often mix English into your sentences, pick Mixed instead.",
  },
  {
    code: "auto",
    label: "Mixed / auto-detect",
    description:
      "Auto-detects the language of each dictation with a multilingual model (next step). Handles switching mid-sentence; short utterances can occasionally be detected as a neighboring language.",
  },
];

const CHOICE_CODES = new Set(CHOICES.map((c) => c.code));

interface LanguageStepProps {
  language: string;
  onChange: (code: string) => void;
}

function Choices({ language, onChange, bundled }: LanguageStepProps & { bundled: boolean | null }) {
  const choices = CHOICES.map((c) =>
    c.code === "en" && bundled === false ? { ...c, description: ENGLISH_WITHOUT_BUNDLED } : c,
  );
  return (
    <fieldset class="wz-choices">
      <legend class="wz-hidden">Language</legend>
      {choices.map(({ code, label, description }) => (
        // The name alone labels the radio, the sentence after it describes it.
        <label key={code} class="wz-choice">
          <input
            type="radio"
            name="wz-language"
            value={code}
            checked={language === code}
            onChange={() => onChange(code)}
            aria-labelledby={`wz-lang-${code}`}
            aria-describedby={`wz-lang-${code}-desc`}
          />
          <span>
            <strong id={`wz-lang-${code}`}>{label}</strong>
            <span id={`wz-lang-${code}-desc`}>{` — ${description}`}</span>
          </span>
        </label>
      ))}
    </fieldset>
  );
}

function OtherLanguages({ others, language, onChange }: LanguageStepProps & { others: Language[] }) {
  const shown = others.some((l) => l.code === language) ? language : "";
  const choose = (e: Event) => {
    const list = e.currentTarget as HTMLSelectElement;
    if (list.value) onChange(list.value);
    else list.value = shown; // the empty entry picks nothing, so the list keeps showing the choice
  };
  return (
    <div class="wz-other-language">
      <label for="wz-other-language">Another language: </label>
      <select id="wz-other-language" value={shown} onChange={choose}>
        <option value="">Choose a language…</option>
        {others.map((l) => (
          <option key={l.code} value={l.code}>{`${l.nativeName} (${l.englishName})`}</option>
        ))}
      </select>
      {shown && <p class="hint">The next step recommends a multilingual model for this language.</p>}
    </div>
  );
}

export function LanguageStep({ language, onChange }: LanguageStepProps) {
  const gone = useGone();
  const [languages, setLanguages] = useState<Language[]>([]);
  useEffect(() => {
    invoke<Language[]>("supported_languages").then(
      (list) => !gone.current && setLanguages(list),
      () => logFailed("supported_languages"),
    );
  }, []);
  const bundled = useDownloaded(BUNDLED_MODEL);
  const others = languages.filter((l) => !CHOICE_CODES.has(l.code));
  return (
    <section class="wz-step-content">
      <h1>Language</h1>
      <p>
        What will you dictate in? This picks the transcription language and shapes the model recommendation in the
        next step.
      </p>
      <Choices language={language} onChange={onChange} bundled={bundled} />
      {others.length > 0 && <OtherLanguages others={others} language={language} onChange={onChange} />}
    </section>
  );
}
