import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Config } from "../../lib/types";
import { defaultConfig, onboardedConfig } from "../../test/config";
import { deferred, installFakeCore, type FakeCore } from "../../test/fake-core";
import { advance, byText, cleanup, mount, settle, type Mounted } from "../../test/render";
import { ONBOARDING_KEY } from "./onboarding";
import { Shell } from "./Shell";

// The wizard and the pages have tests of their own; here they only show what they were given.
vi.mock("../wizard/Wizard", () => ({
  Wizard: (p: { config: Config; onFinish: (c: Config) => void; persistError: string | null }) => (
    <div data-testid="wizard">
      <span class="persist">{p.persistError ?? ""}</span>
      <button type="button" onClick={() => p.onFinish({ ...p.config, hotkeys: { ...p.config.hotkeys, toggle: "Ctrl+F9" } })}>
        Finish
      </button>
    </div>
  ),
}));
const { page, mounts } = vi.hoisted(() => {
  const mounts: string[] = [];
  const page = (name: string) => async () => {
    const { useEffect } = await import("preact/hooks");
    return {
      [name]: (p: { config?: Config }) => {
        useEffect(() => void mounts.push(name), []);
        return <p data-page={name}>{p.config ? `pushToTalk ${p.config.hotkeys.pushToTalk}` : "no config"}</p>;
      },
    };
  };
  return { page, mounts };
});
vi.mock("../pages/GeneralPage", page("GeneralPage"));
vi.mock("../pages/ModelsPage", page("ModelsPage"));
vi.mock("../pages/CleanupPage", page("CleanupPage"));
vi.mock("../pages/PrivacyPage", page("PrivacyPage"));
vi.mock("../pages/HistoryPage", page("HistoryPage"));
vi.mock("../pages/AboutPage", page("AboutPage"));

let core: FakeCore;
let shown: Mounted;

function start(handlers: Parameters<typeof installFakeCore>[0], reload = vi.fn()) {
  core = installFakeCore(handlers);
  shown = mount(<Shell reload={reload} />);
  return shown.root;
}

const heading = (root: HTMLElement) => root.querySelector("main h1")?.textContent;
const currentNav = (root: HTMLElement) => root.querySelector('nav button[aria-current="page"]')?.textContent;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(cleanup);

describe("settings load", () => {
  it("shows only the wordmark until the settings arrive", async () => {
    const answer = deferred<Config>();
    const root = start({ get_config: () => answer.promise });
    await settle();
    expect(root.textContent).toBe("Tavlo Vadader");
    expect(root.querySelector(".wordmark.muted")).not.toBeNull();
    answer.resolve(onboardedConfig());
    await settle();
    expect(heading(root)).toBe("General");
  });

  it("retries after 150 and 300 ms, showing the settings after 450 ms and no error", async () => {
    let failures = 2;
    const root = start({
      get_config: () => {
        if (failures-- > 0) throw "config not ready";
        return onboardedConfig();
      },
    });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await settle();
    await advance(149);
    expect(core.callsOf("get_config")).toHaveLength(1);
    await advance(1);
    expect(core.callsOf("get_config")).toHaveLength(2);
    await advance(299);
    expect(heading(root)).toBeUndefined();
    await advance(1);
    expect(core.callsOf("get_config")).toHaveLength(3);
    expect(heading(root)).toBe("General");
    expect(root.querySelector('[role="alert"]')).toBeNull();
    expect(error).not.toHaveBeenCalled();
  });

  it("gives up after six tries spaced 150, 300, 600, 1000 and 1500 ms, and Retry reloads", async () => {
    const reload = vi.fn();
    const root = start({ get_config: () => { throw "config io error: gone"; } }, reload);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await settle();
    const tries = [1];
    for (const wait of [150, 300, 600, 1000, 1500]) {
      await advance(wait);
      tries.push(core.callsOf("get_config").length);
    }
    expect(tries).toEqual([1, 2, 3, 4, 5, 6]);
    await advance(10000);
    expect(core.callsOf("get_config")).toHaveLength(6);
    expect(error.mock.calls).toEqual([["get_config failed after retries"]]);
    expect(root.querySelector('[role="alert"]')?.textContent).toBe("Couldn’t load your settings. Please restart the app.");
    expect(root.textContent).not.toContain("config io error");
    byText(root, "button", "Retry").click();
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe("screen choice and navigation", () => {
  it("shows the wizard until onboarding is complete", async () => {
    const root = start({ get_config: defaultConfig() });
    await settle();
    expect(root.querySelector(".wizard-card [data-testid=wizard]")).not.toBeNull();
    expect(root.querySelector("nav")).toBeNull();
  });

  it("shows six navigation buttons in order, General first, and each opens its page", async () => {
    const root = start({ get_config: onboardedConfig() });
    await settle();
    const buttons = [...root.querySelectorAll<HTMLButtonElement>("nav button")];
    expect(buttons.map((b) => b.textContent)).toEqual(["General", "Models", "Cleanup", "Privacy", "History", "About"]);
    expect(root.querySelector("header")?.textContent).toBe("Tavlo Vadader");
    const pages: Record<string, string> = {
      General: "pushToTalk Ctrl+Alt+D",
      Models: "no config",
      Cleanup: "pushToTalk Ctrl+Alt+D",
      Privacy: "pushToTalk Ctrl+Alt+D",
      History: "no config",
      About: "no config",
    };
    for (const [tab, content] of Object.entries(pages)) {
      await settle();
      byText(root, "nav button", tab).click();
      await settle();
      expect([heading(root), currentNav(root)]).toEqual([tab, tab]);
      expect(root.querySelector(`main [data-page=${tab}Page]`)?.textContent).toBe(content);
    }
  });

  it("builds a page anew each time its tab is opened, and not again for the same tab", async () => {
    const root = start({ get_config: onboardedConfig() });
    await settle();
    mounts.length = 0;
    for (const tab of ["General", "Models", "Models", "General"]) {
      byText(root, "nav button", tab).click();
      await settle();
    }
    expect(mounts).toEqual(["ModelsPage", "GeneralPage"]);
  });

  it.each([
    [{ tab: "Privacy" }, "Privacy"],
    [{ tab: "privacy" }, "General"],
    [{ tab: " Privacy" }, "General"],
    [{ tab: 3 }, "General"],
    [{}, "General"],
    [null, "General"],
    ["Privacy", "General"],
  ])("hub:navigate %j leaves %s current", async (payload, tab) => {
    const root = start({ get_config: onboardedConfig() });
    await settle();
    core.emit("hub:navigate", payload);
    await settle();
    expect([heading(root), currentNav(root)]).toEqual([tab, tab]);
  });

  it("follows hub:navigate that came while the settings were still loading", async () => {
    const answer = deferred<Config>();
    const root = start({ get_config: () => answer.promise });
    await settle();
    core.emit("hub:navigate", { tab: "History" });
    answer.resolve(onboardedConfig());
    await settle();
    expect(heading(root)).toBe("History");
  });
});

describe("finishing the wizard", () => {
  it("saves the working copy marked complete, forgets the progress and shows the hub", async () => {
    localStorage.setItem(ONBOARDING_KEY, '{"step":7}');
    const root = start({
      get_config: defaultConfig(),
      set_config: ({ config }: Record<string, unknown>) => ({ ...(config as Config), version: 2 }),
    });
    await settle();
    byText(root, "button", "Finish").click();
    await settle();
    const sent = core.callsOf("set_config")[0].config as Config;
    expect(sent.app.onboardingComplete).toBe(true);
    expect(sent.hotkeys.toggle).toBe("Ctrl+F9");
    expect(localStorage.getItem(ONBOARDING_KEY)).toBeNull();
    expect(heading(root)).toBe("General");
  });

  it("keeps the wizard with the error shown when the save fails, and clears it on the next try", async () => {
    localStorage.setItem(ONBOARDING_KEY, '{"step":7}');
    const second = deferred<Config>();
    let calls = 0;
    const root = start({
      get_config: defaultConfig(),
      set_config: () => (calls++ === 0 ? Promise.reject("config io error: disk full") : second.promise),
    });
    await settle();
    byText(root, "button", "Finish").click();
    await settle();
    expect(root.querySelector(".persist")?.textContent).toBe("config io error: disk full");
    expect(localStorage.getItem(ONBOARDING_KEY)).toBe('{"step":7}');
    byText(root, "button", "Finish").click();
    await settle();
    expect(root.querySelector(".persist")?.textContent).toBe("");
    second.resolve(onboardedConfig());
    await settle();
    expect(heading(root)).toBe("General");
  });

  it("shows the hub even when the stored progress cannot be removed", async () => {
    vi.spyOn(Storage.prototype, "removeItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    const root = start({ get_config: defaultConfig(), set_config: onboardedConfig() });
    await settle();
    byText(root, "button", "Finish").click();
    await settle();
    expect(heading(root)).toBe("General");
  });
});
