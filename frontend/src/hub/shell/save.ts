import { invoke } from "../../lib/ipc";
import type { Config } from "../../lib/types";

// Every settings edit: shown at once, then replaced by what the core stored (it keeps the
// active model and clamps the retention). A failure leaves the edit on screen.
export async function saveConfig(
  edited: Config,
  adopt: (c: Config) => void,
  setError: (e: string | null) => void,
): Promise<void> {
  setError(null);
  adopt(edited);
  try {
    adopt(await invoke<Config>("set_config", { config: edited }));
  } catch (err) {
    setError(String(err));
  }
}
