// The pages' own small text rules, kept apart from the components so tests import them.
import type { HardwareInfo, HistoryItem } from "../../lib/types";

const TIER_LABELS: Record<string, string> = {
  "apple-silicon": "Apple Silicon",
  nvidia: "NVIDIA GPU",
  "cpu-weak": "CPU (limited RAM)",
  "cpu-typical": "CPU",
};

const GIB = 1024 * 1024 * 1024;

export function hardwareSummary(info: HardwareInfo): string {
  const parts = [TIER_LABELS[info.tier] ?? info.tier];
  if (info.gpu !== "") parts.push(info.gpu);
  if (info.ram > 0) parts.push(`${Math.round(info.ram / GIB)} GB RAM`);
  return parts.join(" · ");
}

export function hardwareLine(info: HardwareInfo | null): string {
  if (!info) return "Detecting hardware…";
  return `Detected: ${hardwareSummary(info)} — recommended model highlighted below.`;
}

export function parseHints(text: string): string[] {
  return text
    .split(",")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

export const RETENTION_ERROR = "Enter a number of days between 1 and 365.";

// Leading digits count, the rest of the text is ignored (so "30 days" is 30).
export function parseRetention(text: string): number | null {
  const days = Number.parseInt(text, 10);
  if (Number.isNaN(days) || days < 1 || days > 365) return null;
  return days;
}

// The line above an item's text: its moment, its language and the application.
export function historyMeta(item: HistoryItem, locale?: string): string[] {
  const parts = [new Date(item.timestamp * 1000).toLocaleString(locale)];
  if (item.language !== "") parts.push(item.language.toUpperCase());
  if (item.targetApp !== "") parts.push(item.targetApp);
  return parts;
}
