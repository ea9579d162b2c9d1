import { HotkeyField } from "../../widgets/HotkeyField";
import type { Hotkeys } from "../../lib/types";

type Binding = "pushToTalk" | "toggle";

interface HotkeysStepProps {
  hotkeys: Hotkeys;
  // Takes the combination as soon as it is pressed, before the core has judged it, so a
  // rejected combination stays in the working copy with its error shown under the field.
  onCaptured: (which: Binding, binding: string) => void;
}

export function HotkeysStep({ hotkeys, onCaptured }: HotkeysStepProps) {
  return (
    <section class="wz-step-content">
      <h1>Hotkeys</h1>
      <p>Hold the push-to-talk combo to dictate, or use the toggle combo to start and stop with separate presses.</p>
      <HotkeyField
        id="wz-hotkey-ptt"
        label="Push-to-talk"
        value={hotkeys.pushToTalk}
        onCaptured={(b) => onCaptured("pushToTalk", b)}
      />
      <HotkeyField
        id="wz-hotkey-toggle"
        label="Toggle"
        value={hotkeys.toggle}
        onCaptured={(b) => onCaptured("toggle", b)}
      />
      <p class="hint">Click a field and press the new combo (at least one modifier). Esc leaves it unchanged.</p>
    </section>
  );
}
