import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../../test/fake-core";
import { mount, settle, type Mounted } from "../../test/render";
import type { UpdateInfo } from "../../lib/types";
import { AboutPage, RELEASES_URL } from "./AboutPage";
import { click } from "./testing";

const OFFER: UpdateInfo = { version: "0.2.0", currentVersion: "0.1.11", notes: "Faster start" };

let core: FakeCore;
let page: Mounted;

const button = () => page.root.querySelector("button")!;
const state = () => page.root.querySelector('[role="status"], [role="alert"]')?.textContent ?? null;

beforeEach(async () => {
  core = installFakeCore({ get_app_version: "0.1.11" });
  page = mount(<AboutPage />);
  await settle();
});

afterEach(() => {
  page.unmount();
  core.uninstall();
});

describe("about page", () => {
  it("shows the product, its version and the release notes with the history link", () => {
    expect(page.root.querySelector(".about-version")?.textContent).toBe("Version 0.1.11");
    expect(page.root.textContent).toContain("Tavlo Vadader");
    const notes = page.root.querySelectorAll(".release-notes li");
    expect(notes.length).toBe(3);
    expect([...page.root.querySelectorAll("h2")].map((h) => h.textContent)).toContain("What's new in 0.1.11");
    const link = page.root.querySelector("a")!;
    expect([link.textContent, link.href, link.target]).toEqual(["View full history →", RELEASES_URL, "_blank"]);
  });

  it("walks idle → checking → current", async () => {
    const answer = deferred<UpdateInfo | null>();
    core.on("check_for_update", () => answer.promise);
    expect([button().textContent, state()]).toEqual(["Check for updates", null]);
    click(button());
    await settle();
    expect([button().textContent, button().disabled]).toEqual(["Checking…", true]);
    answer.resolve(null);
    await settle();
    expect([button().textContent, button().disabled, state()]).toEqual([
      "Check for updates",
      false,
      "You're on the latest version.",
    ]);
  });

  it("walks checking → available → installing → error, and checks again from the error", async () => {
    core.on("check_for_update", OFFER);
    const install = deferred();
    core.on("install_update", () => install.promise);
    click(button());
    await settle();
    expect([button().textContent, state()]).toEqual([
      "Install 0.2.0 & restart",
      "Version 0.2.0 is available (you have 0.1.11).",
    ]);
    expect(page.root.textContent).not.toContain("Faster start");

    click(button());
    await settle();
    expect([button().textContent, button().disabled]).toEqual(["Installing…", true]);
    install.reject("Download request failed with status: 404");
    await settle();
    expect([button().textContent, state()]).toEqual([
      "Check for updates",
      "Couldn't check for updates: Download request failed with status: 404",
    ]);
    expect(core.calls.map((c) => c.cmd)).toEqual(["get_app_version", "check_for_update", "install_update"]);

    core.on("check_for_update", () => {
      throw "update endpoint did not respond with a successful status code";
    });
    click(button());
    await settle();
    expect(state()).toBe("Couldn't check for updates: update endpoint did not respond with a successful status code");
  });
});
