import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, type Deferred } from "../test/fake-core";
import { mount, settle } from "../test/render";
import { useEvent } from "./gone";

// listen() is replaced so the test decides when a subscription completes.
const subscriptions = vi.hoisted(() => [] as { event: string; done: Deferred<() => void>; unlisten: () => void }[]);
vi.mock("./ipc", () => ({
  listen: (event: string) => {
    const done = deferred<() => void>();
    const unlisten = vi.fn();
    subscriptions.push({ event, done, unlisten });
    return done.promise;
  },
}));

function Listener(p: { event: string }) {
  useEvent(p.event, () => {});
  return null;
}

afterEach(() => {
  subscriptions.length = 0;
});

describe("useEvent", () => {
  it("releases a subscription that completes after the component went", async () => {
    const shown = mount(<Listener event="ollama:pull" />);
    shown.unmount();
    const [sub] = subscriptions;
    sub.done.resolve(sub.unlisten);
    await settle();
    expect(sub.unlisten).toHaveBeenCalledTimes(1);
  });

  it("keeps a subscription while shown and releases it when removed", async () => {
    const shown = mount(<Listener event="a" />);
    subscriptions[0].done.resolve(subscriptions[0].unlisten);
    await settle();
    expect(subscriptions[0].unlisten).not.toHaveBeenCalled();
    shown.unmount();
    expect(subscriptions[0].unlisten).toHaveBeenCalledTimes(1);
  });
});
