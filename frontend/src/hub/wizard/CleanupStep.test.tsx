import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, installFakeCore, type FakeCore } from "../../test/fake-core";
import { advance, mount, settle, type Mounted } from "../../test/render";
import type { OllamaStatus } from "../../lib/types";
import { defaults } from "../pages/testing";
import { CleanupStep, statusText } from "./CleanupStep";

const up = (...models: string[]): OllamaStatus => ({ reachable: true, models });
const NOT_DETECTED =
  "○ Ollama not detected — that’s fine. Dictation works fully without it, using rule-based cleanup. Install Ollama later for smarter cleanup; the app picks it up automatically.";

describe("Ollama status line", () => {
  it.each([
    [null, "Checking for Ollama…"],
    [{ reachable: false, models: [] }, NOT_DETECTED],
    [up(), "✓ Ollama detected — no models installed yet"],
    [up("llama3.2:3b"), "✓ Ollama detected — 1 model installed (llama3.2:3b)"],
    [up("a", "b", "c"), "✓ Ollama detected — 3 models installed (a, b, c)"],
    [up("a", "b", "c", "d", "e"), "✓ Ollama detected — 5 models installed (a, b, c, …)"],
  ])("%j", (status, text) => {
    expect(statusText(status)).toBe(text);
  });
});

describe("cleanup step", () => {
  let core: FakeCore;
  let step: Mounted;
  const saved = (ollamaModel: string) => ({
    ...defaults(),
    cleanup: { ...defaults().cleanup, ollamaModel, ollamaUrl: "http://10.0.0.5:11434" },
  });
  const pullButton = () =>
    [...step.root.querySelectorAll("button")].find((b) => b.textContent?.startsWith("Install ")) ?? null;

  beforeEach(() => {
    vi.useFakeTimers();
    core = installFakeCore({ get_ollama_status: up("mistral:latest") });
  });

  afterEach(() => {
    step.unmount();
    core.uninstall();
    vi.useRealTimers();
  });

  it("shows the saved endpoint once the settings arrive", async () => {
    const config = deferred();
    core.on("get_config", () => config.promise);
    step = mount(<CleanupStep />);
    await settle();
    expect(step.root.textContent).toContain("Ollama endpoint: loading…");
    config.resolve(saved("llama3.2"));
    await settle();
    expect(step.root.textContent).toContain("Ollama endpoint: http://10.0.0.5:11434");
    await advance(9000);
    expect(core.callsOf("get_config")).toHaveLength(1);
  });

  it("asks for the status every 3 s and follows the answers", async () => {
    core.on("get_config", saved("llama3.2"));
    step = mount(<CleanupStep />);
    await settle();
    expect(core.callsOf("get_ollama_status")).toHaveLength(1);
    core.on("get_ollama_status", { reachable: false, models: [] });
    await advance(2999);
    expect(step.root.textContent).toContain("1 model installed");
    await advance(1);
    expect(core.callsOf("get_ollama_status")).toHaveLength(2);
    expect(step.root.textContent).toContain(NOT_DETECTED);
  });

  it.each([
    ["a model Ollama lacks", "llama3.2", up("mistral:latest"), "Install llama3.2"],
    ["the same model under its :latest tag", "mistral", up("mistral:latest"), null],
    ["another tag of a listed model", "mistral:7b", up("mistral:latest"), "Install mistral:7b"],
    ["no configured model", "", up(), null],
    ["Ollama not reachable", "llama3.2", { reachable: false, models: [] }, null],
  ])("offers the pull for %s", async (_, model, status, offered) => {
    core.on("get_config", saved(model));
    core.on("get_ollama_status", status);
    step = mount(<CleanupStep />);
    await settle();
    expect(pullButton()?.textContent ?? null).toBe(offered);
  });
});
