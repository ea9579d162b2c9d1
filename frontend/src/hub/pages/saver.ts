import { useCallback, useState } from "preact/hooks";
import { saveConfig } from "../shell/save";
import type { Config } from "../../lib/types";
import { useGone } from "../../lib/gone";

// The settings pages' save: the shell's procedure, with the page's one error line, and
// whether the save went through (the General page refreshes its status rows after one).
export function useSaver(setConfig: (c: Config) => void) {
  const gone = useGone();
  const [error, setError] = useState<string | null>(null);
  const save = useCallback(
    async (edited: Config): Promise<boolean> => {
      let ok = true;
      await saveConfig(edited, setConfig, (e) => {
        if (e !== null) ok = false;
        if (!gone.current) setError(e);
      });
      return ok;
    },
    [setConfig, gone],
  );
  return { error, save };
}

export interface SettingsPageProps {
  config: Config;
  setConfig: (c: Config) => void;
}
