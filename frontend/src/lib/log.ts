// Background calls whose failure the user need not see leave one console line.
export function logFailed(cmd: string): void {
  console.error(`${cmd} failed`);
}
