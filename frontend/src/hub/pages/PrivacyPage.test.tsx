import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { installFakeCore, type Args, type FakeCore } from "../../test/fake-core";
import { mount, settle, type Mounted } from "../../test/render";
import { PrivacyPage } from "./PrivacyPage";
import { click, field, leave, shellFor, storeAsSent, typeInto, type Shell } from "./testing";

const RANGE = "Enter a number of days between 1 and 365.";

let core: FakeCore;
let shell: Shell;
let page: Mounted;

const retention = () => field(page.root, "Retention (days)");
const savedDays = () => core.callsOf("set_config").map((a) => (a.config as ReturnType<Shell["config"]>).history.retentionDays);

beforeEach(async () => {
  core = installFakeCore({
    set_config: storeAsSent,
    get_permissions: { mic: true, accessibility: false, inputMonitoring: false },
  });
  shell = shellFor(PrivacyPage);
  page = mount(shell.ui);
  await settle();
});

afterEach(() => {
  page.unmount();
  core.uninstall();
});

describe("privacy page", () => {
  it("shows the permissions panel for all three kinds", () => {
    const text = page.root.textContent ?? "";
    for (const label of ["Microphone", "Accessibility", "Input Monitoring"]) expect(text).toContain(label);
    expect(core.callsOf("get_permissions")).toHaveLength(1);
  });

  it("shows the saved retention as a number field from 1 to 365", () => {
    expect([retention().type, retention().min, retention().max, retention().value]).toEqual(["number", "1", "365", "30"]);
  });

  // "30 days" cannot reach a number field's value; the text rule is covered with the
  // other text rules.
  it.each([
    ["400", [], RANGE],
    ["", [], RANGE],
    ["0", [], RANGE],
    ["365", [365], null],
    ["1", [1], null],
  ])("retention %j saves %j", async (typed, saved, error) => {
    typeInto(retention(), typed);
    leave(retention());
    await settle();
    expect(savedDays()).toEqual(saved);
    expect(page.root.querySelector('[role="alert"]')?.textContent ?? null).toBe(error);
    expect(retention().getAttribute("aria-invalid")).toBe(error ? "true" : null);
  });

  it("clears the range error once a good number is left in the field", async () => {
    typeInto(retention(), "0");
    leave(retention());
    typeInto(retention(), "90");
    leave(retention());
    await settle();
    expect(savedDays()).toEqual([90]);
    expect(page.root.querySelector('[role="alert"]')).toBeNull();
    expect(shell.config().history.retentionDays).toBe(90);
  });

  it("saves the history switch", async () => {
    click(field(page.root, "Keep transcript history"));
    await settle();
    expect(shell.config().history.enabled).toBe(false);
    expect(core.callsOf("set_config")).toHaveLength(1);
  });

  it("shows the value the core stored", async () => {
    core.on("set_config", ({ config }: Args) => {
      const c = config as ReturnType<Shell["config"]>;
      return { ...c, history: { ...c.history, enabled: true } };
    });
    click(field(page.root, "Keep transcript history"));
    await settle();
    expect(field(page.root, "Keep transcript history").checked).toBe(true);
  });
});
