import { invoke, listen, type IpcEvent } from "../lib/ipc";

// One call of the table and what came back. `events` holds the listened events that
// arrived before the call settled (the core pushes a body's events before its answer).
export interface Outcome {
  name: string;
  ok: boolean;
  value: unknown;
  events?: IpcEvent<unknown>[];
  polls?: number;
}

export type Args = Record<string, unknown>;
export type Earlier = (name: string) => Outcome;

export interface Step {
  name: string;
  cmd: string;
  args?: Args | ((earlier: Earlier) => Args);
  events?: string[];
  // Repeats the call until it answers this value (at most `limit` times, 100 ms apart).
  until?: { value: unknown; limit: number };
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

async function call(cmd: string, args: Args): Promise<{ ok: boolean; value: unknown }> {
  try {
    return { ok: true, value: await invoke(cmd, args) };
  } catch (reason) {
    return { ok: false, value: reason };
  }
}

async function runStep(step: Step, earlier: Earlier): Promise<Outcome> {
  const args = typeof step.args === "function" ? step.args(earlier) : (step.args ?? {});
  const heard: IpcEvent<unknown>[] = [];
  const stops = await Promise.all((step.events ?? []).map((e) => listen(e, (ev) => heard.push(ev))));
  let answer = await call(step.cmd, args);
  let polls = 1;
  while (step.until && polls < step.until.limit && answer.value !== step.until.value) {
    await pause(100);
    answer = await call(step.cmd, args);
    polls += 1;
  }
  stops.forEach((stop) => stop());
  const outcome: Outcome = { name: step.name, ...answer };
  if (step.events) outcome.events = heard;
  if (step.until) outcome.polls = polls;
  return outcome;
}

// Runs the steps in order; a later step's arguments may be built from earlier outcomes
// of any phase run so far.
export async function runSteps(steps: Step[], done: Map<string, Outcome>): Promise<Outcome[]> {
  const earlier: Earlier = (name) => {
    const found = done.get(name);
    if (!found) throw new Error(`no outcome named "${name}" yet`);
    return found;
  };
  const outcomes: Outcome[] = [];
  for (const step of steps) {
    let outcome: Outcome;
    try {
      outcome = await runStep(step, earlier);
    } catch (err) {
      outcome = { name: step.name, ok: false, value: `harness error: ${String(err)}` };
    }
    done.set(step.name, outcome);
    outcomes.push(outcome);
  }
  return outcomes;
}
