import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PermissionKind, PermissionStatus } from "../lib/types";
import { deferred, installFakeCore, type FakeCore } from "../test/fake-core";
import { advance, byText, cleanup, mount, settle, type Mounted } from "../test/render";
import { PermissionsPanel } from "./PermissionsPanel";

const INTRO =
  "Click Grant — macOS asks for your OK and takes you straight to the right switch. Flip Tavlo Vadader on, come back, and the status updates by itself (no restart needed).";
const UNREADABLE = "Can't read permission status right now — retrying…";
const ALL: PermissionKind[] = ["mic", "accessibility", "inputMonitoring"];
const status = (mic: boolean, accessibility: boolean, inputMonitoring: boolean): PermissionStatus => ({
  mic,
  accessibility,
  inputMonitoring,
});

let core: FakeCore;
let shown: Mounted;
let error: ReturnType<typeof vi.spyOn>;

function show(kinds: PermissionKind[], handlers: Parameters<typeof installFakeCore>[0]) {
  core = installFakeCore(handlers);
  shown = mount(<PermissionsPanel kinds={kinds} />);
  return shown.root;
}

const row = (root: HTMLElement, label: string) => root.querySelector<HTMLElement>(`[role="group"][aria-label="${label}"]`)!;
const heading = (root: HTMLElement) => root.querySelector(".permissions-heading")?.textContent;

beforeEach(() => {
  vi.useFakeTimers();
  error = vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(cleanup);

describe("PermissionsPanel", () => {
  it("shows each kind with its label and description, not granted before the first status", async () => {
    const answer = deferred<PermissionStatus>();
    const root = show(ALL, { get_permissions: () => answer.promise });
    await settle();
    expect([...root.querySelectorAll('[role="group"]')].map((r) => r.textContent)).toEqual([
      "Microphone Hear what you sayNot granted yet Grant Open settings",
      "Accessibility Type the text into other appsNot granted yet Grant Open settings",
      "Input Monitoring Notice your hotkey while other apps are focusedNot granted yet Grant Open settings",
    ]);
    expect(heading(root)).toBe(INTRO);
  });

  it.each([
    ["every shown kind granted", ["mic"], status(true, false, false), "✓ All permissions granted"],
    ["all three granted", ALL, status(true, true, true), "✓ All permissions granted"],
    ["one of the shown kinds missing", ["mic", "accessibility"], status(true, false, true), INTRO],
  ] as const)("heading with %s", async (_what, kinds, answer, text) => {
    const root = show([...kinds], { get_permissions: answer });
    await settle();
    expect(heading(root)).toBe(text);
  });

  it("polls every 2000 ms, shows the error while reads fail, and stops when removed", async () => {
    let answer: PermissionStatus | string = status(false, true, false);
    const root = show(ALL, {
      get_permissions: () => {
        if (typeof answer === "string") throw answer;
        return answer;
      },
    });
    await settle();
    expect(row(root, "Accessibility").textContent).toContain("✓ Granted");
    expect(row(root, "Accessibility").querySelector(".dot.on")).not.toBeNull();
    expect(row(root, "Microphone").querySelector(".dot.on")).toBeNull();

    answer = "permission helper crashed";
    await advance(1999);
    expect(core.callsOf("get_permissions")).toHaveLength(1);
    await advance(1);
    expect(core.callsOf("get_permissions")).toHaveLength(2);
    expect(root.querySelector('[role="alert"]')?.textContent).toBe(UNREADABLE);
    expect(error.mock.calls).toEqual([["get_permissions failed"]]);
    expect(row(root, "Accessibility").textContent).toContain("✓ Granted"); // the last status stays

    answer = status(true, true, true);
    await advance(2000);
    expect(root.querySelector('[role="alert"]')).toBeNull();
    expect(heading(root)).toBe("✓ All permissions granted");

    shown.unmount();
    await advance(10000);
    expect(core.callsOf("get_permissions")).toHaveLength(3);
  });

  it("ignores a reply that arrives after the panel was removed", async () => {
    const late = deferred<PermissionStatus>();
    show(["mic"], { get_permissions: () => late.promise });
    await settle();
    shown.unmount();
    late.reject("permission helper crashed");
    await settle();
    expect(error).not.toHaveBeenCalled();
  });

  it.each([
    ["mic still off opens the microphone pane", "Microphone", "mic", status(false, false, false), [{ which: "mic" }]],
    ["mic granted opens nothing", "Microphone", "mic", status(true, false, false), []],
    ["accessibility still off opens nothing", "Accessibility", "accessibility", status(false, false, false), []],
  ])("Grant: %s", async (_what, label, which, answer, panes) => {
    const root = show(ALL, {
      get_permissions: status(false, false, false),
      request_permission: answer,
      open_permission_pane: null,
    });
    await settle();
    byText(row(root, label), "button", "Grant").click();
    await settle();
    expect(core.callsOf("request_permission")).toEqual([{ which }]);
    expect(core.callsOf("open_permission_pane")).toEqual(panes);
  });

  it("adopts the status Grant returns and disables the button while the request runs", async () => {
    const request = deferred<PermissionStatus>();
    const root = show(ALL, { get_permissions: status(false, false, false), request_permission: () => request.promise });
    await settle();
    const grant = byText(row(root, "Input Monitoring"), "button", "Grant") as HTMLButtonElement;
    grant.click();
    await settle();
    expect(grant.disabled).toBe(true);
    expect((byText(row(root, "Accessibility"), "button", "Grant") as HTMLButtonElement).disabled).toBe(false);
    request.resolve(status(false, false, true));
    await settle();
    expect(row(root, "Input Monitoring").textContent).toContain("✓ Granted");
  });

  it("only logs a failed Grant and enables the button again", async () => {
    const root = show(["accessibility"], {
      get_permissions: status(false, false, false),
      request_permission: () => {
        throw 'unknown permission "accessibility"';
      },
    });
    await settle();
    const grant = byText(root, "button", "Grant") as HTMLButtonElement;
    grant.click();
    await settle();
    expect(error.mock.calls).toEqual([["request_permission failed"]]);
    expect(grant.disabled).toBe(false);
    expect(root.querySelector('[role="alert"]')).toBeNull();
  });

  it("Open settings opens the kind's pane and only logs a failure", async () => {
    const root = show(ALL, {
      get_permissions: status(false, false, false),
      open_permission_pane: () => {
        throw "cannot open settings pane: no program";
      },
    });
    await settle();
    byText(row(root, "Input Monitoring"), "button", "Open settings").click();
    await settle();
    expect(core.callsOf("open_permission_pane")).toEqual([{ which: "inputMonitoring" }]);
    expect(error.mock.calls).toEqual([["open_permission_pane failed"]]);
  });
});
