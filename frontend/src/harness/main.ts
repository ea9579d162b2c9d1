import "./harness.css";
import { invoke, listen } from "../lib/ipc";
import { runSteps, type Outcome } from "./runner";
import { phases } from "./table";

// Tests drive the page through this global: the desktop layer's own tests call the bridge
// directly; the application's test starts a phase of the table and reads its outcomes.
declare global {
  interface Window {
    twHarness?: {
      invoke: typeof invoke;
      listen: typeof listen;
      start(phase: string): boolean;
      report(phase: string): string | null;
    };
  }
}

const done = new Map<string, Outcome>();
const reports = new Map<string, string>();
const log = document.createElement("pre");
document.body.append(log);

function start(phase: string): boolean {
  const steps = phases[phase];
  if (!steps) return false;
  reports.delete(phase);
  void runSteps(steps, done).then((outcomes) => {
    reports.set(phase, JSON.stringify(outcomes));
    log.textContent += `${phase}: ${outcomes.length} calls\n`;
  });
  return true;
}

window.twHarness = { invoke, listen, start, report: (phase) => reports.get(phase) ?? null };
invoke("harness_ready").catch(() => console.error("harness_ready failed"));
