import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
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

  // A number field would hand the page "" for "45 days": the text is read as typed.
  it("shows the saved retention in a text field with a numeric keyboard", () => {
    expect([retention().type, retention().inputMode, retention().value]).toEqual(["text", "numeric", "30"]);
  });

  it.each([
    ["45 days", [45], null],
    ["30days", [30], null],
    ["400", [], RANGE],
    ["days 30", [], RANGE],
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

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", false],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", true],
  ])("tells of macOS resetting the permissions only on a Mac (%s)", async (agent, shown) => {
    page.unmount();
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(agent);
    page = mount(shell.ui);
    await settle();
    expect(page.root.textContent?.includes("macOS resets Accessibility and Input Monitoring")).toBe(shown);
    vi.restoreAllMocks();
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
