// The hub's pages, in navigation order.
export const TABS = ["General", "Models", "Cleanup", "Privacy", "History", "About"] as const;
export type Tab = (typeof TABS)[number];

export function isTab(name: unknown): name is Tab {
  return typeof name === "string" && (TABS as readonly string[]).includes(name);
}
