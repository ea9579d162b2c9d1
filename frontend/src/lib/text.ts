// Small text rules shared by the hub's pages and the wizard.

const TRIM_AT = ", if you feel like";

// Hotkey errors carry a chatty tail the page does not show.
export function trimError(text: string): string {
  const at = text.indexOf(TRIM_AT);
  return at < 0 ? text : text.slice(0, at);
}

// Ollama lists an untagged model under its ":latest" tag.
function withTag(name: string): string {
  return name.includes(":") ? name : `${name}:latest`;
}

export function isInstalled(model: string, names: readonly string[]): boolean {
  const wanted = withTag(model);
  return names.some((name) => withTag(name) === wanted);
}

const MIB = 1048576;

export function formatSize(bytes: number): string {
  const mib = bytes / MIB;
  if (mib >= 1024) return `${(mib / 1024).toFixed(1)} GB`;
  return `${Math.round(mib)} MB`;
}

export function isMac(userAgent: string = navigator.userAgent): boolean {
  return userAgent.includes("Mac");
}
