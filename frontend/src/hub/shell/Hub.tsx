import type { Config } from "../../lib/types";
import { AboutPage } from "../pages/AboutPage";
import { CleanupPage } from "../pages/CleanupPage";
import { GeneralPage } from "../pages/GeneralPage";
import { HistoryPage } from "../pages/HistoryPage";
import { ModelsPage } from "../pages/ModelsPage";
import { PrivacyPage } from "../pages/PrivacyPage";
import { TABS, type Tab } from "./tabs";

interface HubProps {
  config: Config;
  setConfig: (c: Config) => void;
  tab: Tab;
  setTab: (t: Tab) => void;
}

function Page({ tab, config, setConfig }: Omit<HubProps, "setTab">) {
  switch (tab) {
    case "General":
      return <GeneralPage config={config} setConfig={setConfig} />;
    case "Models":
      return <ModelsPage />;
    case "Cleanup":
      return <CleanupPage config={config} setConfig={setConfig} />;
    case "Privacy":
      return <PrivacyPage config={config} setConfig={setConfig} />;
    case "History":
      return <HistoryPage />;
    case "About":
      return <AboutPage />;
  }
}

export function Hub(p: HubProps) {
  return (
    <div class="hub">
      <header class="hub-header">
        <span class="wordmark">Tavlo Vadader</span>
      </header>
      <div class="hub-body">
        <nav class="hub-nav" aria-label="Pages">
          {TABS.map((t) => (
            <button
              key={t}
              type="button"
              aria-current={t === p.tab ? "page" : undefined}
              onClick={() => p.setTab(t)}
            >
              {t}
            </button>
          ))}
        </nav>
        {/* Keyed by tab, so a page is built anew each time it is opened. */}
        <main class="hub-main" key={p.tab}>
          <h1>{p.tab}</h1>
          <Page tab={p.tab} config={p.config} setConfig={p.setConfig} />
        </main>
      </div>
    </div>
  );
}
