// The first-run wizard: eight steps over a working copy of the settings. Only the hotkeys
// and the speech section are edited here; the shell saves the copy when Finish is pressed.
import { useEffect, useState } from "preact/hooks";
import type { Config } from "../../lib/types";
import { Frame } from "./Frame";
import { clampStep, readProgress, writeProgress, LAST_STEP } from "./progress";
import { WelcomeStep } from "./WelcomeStep";
import { MicrophoneStep } from "./MicrophoneStep";
import { PermissionsStep } from "./PermissionsStep";
import { HotkeysStep } from "./HotkeysStep";
import { LanguageStep } from "./LanguageStep";
import { ModelStep } from "./ModelStep";
import { CleanupStep } from "./CleanupStep";
import { DoneStep } from "./DoneStep";
import "./wizard.css";

const TITLES = ["Welcome", "Microphone", "Permissions", "Hotkeys", "Language", "Model", "Cleanup", "Done"];

interface WizardProps {
  config: Config;
  onFinish: (working: Config) => void;
  persistError: string | null;
}

function startingPoint(config: Config): { step: number; working: Config } {
  const stored = readProgress();
  return {
    step: stored.step,
    working: { ...config, hotkeys: stored.hotkeys ?? config.hotkeys, stt: stored.stt ?? config.stt },
  };
}

export function Wizard({ config, onFinish, persistError }: WizardProps) {
  const [start] = useState(() => startingPoint(config));
  const [step, setStep] = useState(start.step);
  const [working, setWorking] = useState(start.working);
  // A model downloaded here: the speech engine, which the start-up could not prepare
  // without it, starts with the first dictation.
  const [fetched, setFetched] = useState(false);

  useEffect(() => {
    writeProgress(step, working.hotkeys, working.stt);
  }, [step, working.hotkeys, working.stt]);

  const setBinding = (which: "pushToTalk" | "toggle", binding: string) =>
    setWorking((w) => ({ ...w, hotkeys: { ...w.hotkeys, [which]: binding } }));
  const setLanguage = (language: string) => setWorking((w) => ({ ...w, stt: { ...w.stt, language } }));
  const setModel = (activeModel: string) => setWorking((w) => ({ ...w, stt: { ...w.stt, activeModel } }));

  const content = [
    () => <WelcomeStep />,
    () => <MicrophoneStep />,
    () => <PermissionsStep />,
    () => <HotkeysStep hotkeys={working.hotkeys} onCaptured={setBinding} />,
    () => <LanguageStep language={working.stt.language} onChange={setLanguage} />,
    () => <ModelStep language={working.stt.language} onSelected={setModel} onDownloaded={() => setFetched(true)} />,
    () => <CleanupStep />,
    () => <DoneStep working={working} fetched={fetched} />,
  ][step];

  return (
    <Frame
      index={step}
      title={TITLES[step]}
      persistError={persistError}
      onBack={() => setStep((s) => clampStep(s - 1))}
      onNext={() => (step === LAST_STEP ? onFinish(working) : setStep((s) => clampStep(s + 1)))}
    >
      {content()}
    </Frame>
  );
}
