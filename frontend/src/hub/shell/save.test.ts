import { afterEach, describe, expect, it } from "vitest";
import type { Config } from "../../lib/types";
import { onboardedConfig } from "../../test/config";
import { deferred, installFakeCore, type FakeCore } from "../../test/fake-core";
import { saveConfig } from "./save";

let core: FakeCore;

afterEach(() => core.uninstall());

function edit(): Config {
  const c = onboardedConfig();
  c.history.retentionDays = 400;
  return c;
}

describe("saveConfig", () => {
  it("clears the error, shows the edit at once, then adopts what the core stored", async () => {
    const stored = deferred<Config>();
    core = installFakeCore({ set_config: () => stored.promise });
    const steps: unknown[] = [];
    const edited = edit();
    const saving = saveConfig(edited, (c) => steps.push(["adopt", c.history.retentionDays]), (e) => steps.push(["error", e]));
    expect(steps).toEqual([["error", null], ["adopt", 400]]);
    await Promise.resolve();
    expect(core.callsOf("set_config")).toEqual([{ config: edited }]);
    stored.resolve({ ...edited, history: { enabled: true, retentionDays: 365 } });
    await saving;
    expect(steps).toEqual([["error", null], ["adopt", 400], ["adopt", 365]]);
  });

  it("shows the failure text and keeps the edit", async () => {
    core = installFakeCore({ set_config: () => { throw "config io error: read-only file system"; } });
    const steps: unknown[] = [];
    await saveConfig(edit(), (c) => steps.push(["adopt", c.history.retentionDays]), (e) => steps.push(["error", e]));
    expect(steps).toEqual([["error", null], ["adopt", 400], ["error", "config io error: read-only file system"]]);
  });
});
