import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../test/fake-core";
import { mount, settle, type Mounted } from "../../test/render";
import type { Language } from "../../lib/types";
import { choose, click, field } from "../pages/testing";
import { LanguageStep } from "./LanguageStep";

const lang = (code: string, englishName: string, nativeName: string): Language => ({ code, englishName, nativeName });
const TABLE = [
  lang("en", "English", "English"),
  lang("no", "Norwegian", "Norsk"),
  lang("de", "German", "Deutsch"),
  lang("el", "Greek", "Ελληνικά"),
];
const HINT = "The next step recommends a multilingual model for this language.";

let core: FakeCore;
let step: Mounted;
let chosen: string[];

async function show(language: string, languages = TABLE) {
  core.on("supported_languages", languages);
  step = mount(<LanguageStep language={language} onChange={(c) => chosen.push(c)} />);
  await settle();
}

const radio = (code: string) => step.root.querySelector<HTMLInputElement>(`input[type=radio][value="${code}"]`)!;
const list = () => field<HTMLSelectElement>(step.root, "Another language: ");

beforeEach(() => {
  chosen = [];
  core = installFakeCore({ list_models: [] });
});

afterEach(() => {
  step.unmount();
  core.uninstall();
});

describe("language step", () => {
  it.each([
    [true, "The bundled English model works out of the box and is the fastest option."],
    [false, "The English model is a one-time download in the next step and is the fastest option."],
    [null, "The bundled English model works out of the box and is the fastest option."],
  ])("with the bundled model on disk: %s", async (downloaded, english) => {
    if (downloaded !== null) {
      core.on("list_models", [
        { id: "small.en-q5", displayName: "Small", sizeBytes: 1, multilingual: false, recommended: false, downloaded: true, active: false },
        { id: "base.en-q5", displayName: "Base", sizeBytes: 1, multilingual: false, recommended: false, downloaded, active: true },
      ]);
    } else {
      vi.spyOn(console, "error").mockImplementation(() => undefined); // list_models has no answer
    }
    await show("en");
    const described = document.getElementById(radio("en").getAttribute("aria-describedby")!)!.textContent;
    expect(described).toBe(` — ${english}`);
    vi.restoreAllMocks();
  });

  it.each([
    ["en", "en", ""],
    ["no", "no", ""],
    ["auto", "auto", ""],
    ["de", null, "de"],
    ["xx", null, ""],
  ])("with %s in the working copy", async (language, checkedRadio, listed) => {
    await show(language);
    const checked = [...step.root.querySelectorAll<HTMLInputElement>("input[type=radio]")].filter((r) => r.checked);
    expect(checked.map((r) => r.value)).toEqual(checkedRadio ? [checkedRadio] : []);
    expect(list().value).toBe(listed);
    expect(step.root.textContent!.includes(HINT)).toBe(listed !== "");
  });

  it("names each radio by its label alone and describes it with its sentence", async () => {
    await show("auto");
    const named = (r: HTMLInputElement) => document.getElementById(r.getAttribute("aria-labelledby")!)!.textContent;
    const described = (r: HTMLInputElement) => document.getElementById(r.getAttribute("aria-describedby")!)!.textContent;
    expect(["en", "no", "auto"].map((c) => named(radio(c)))).toEqual(["English", "Norsk", "Mixed / auto-detect"]);
    expect(described(radio("en"))).toBe(" — The bundled English model works out of the box and is the fastest option.");
    expect(step.root.querySelector("fieldset legend")!.textContent).toBe("Language");
  });

  it("lists the other languages by native and English name after the empty entry", async () => {
    await show("auto");
    expect([...list().options].map((o) => [o.value, o.textContent])).toEqual([
      ["", "Choose a language…"],
      ["de", "Deutsch (German)"],
      ["el", "Ελληνικά (Greek)"],
    ]);
    expect(core.callsOf("supported_languages")).toHaveLength(1);
  });

  it("sets the language from a radio or from the list, but not from the empty entry", async () => {
    await show("de");
    click(radio("no"));
    choose(list(), "el");
    choose(list(), "");
    expect(chosen).toEqual(["no", "el"]);
    expect(list().value).toBe("de");
  });

  it("has no list when the table holds only the three choices", async () => {
    await show("auto", TABLE.slice(0, 2));
    expect(step.root.querySelector("select")).toBeNull();
    expect(step.root.querySelectorAll("input[type=radio]")).toHaveLength(3);
  });
});
