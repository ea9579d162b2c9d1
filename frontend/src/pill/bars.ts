export const BAR_COUNT = 12;
export const BAR_MIN_PX = 4;
export const BAR_MAX_PX = 28;
// Speech rarely gets louder than this; it already fills a bar.
const FULL_LEVEL = 0.5;

export function barHeight(level: unknown): number {
  const v = typeof level === "number" && !Number.isNaN(level) ? level : 0;
  const clamped = Math.min(Math.max(v, 0), FULL_LEVEL);
  return BAR_MIN_PX + (clamped / FULL_LEVEL) * (BAR_MAX_PX - BAR_MIN_PX);
}
