// Geometry and timing of the shared controls, apart from their drawing.

// NumberField: one step from the value; from null the first step lands on min (or 0).
export function stepValue(
  value: number | null,
  direction: 1 | -1,
  { min, max, step = 1 }: { min?: number | null; max?: number | null; step?: number },
): number {
  const base = value ?? (min ?? 0) - direction * step;
  let next = base + direction * step;
  if (min != null) next = Math.max(min, next);
  if (max != null) next = Math.min(max, next);
  const places = decimals(step);
  return Number(next.toFixed(places));
}

export function decimals(step: number): number {
  const text = String(step);
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : text.length - dot - 1;
}

export function clampValue(value: number | null, min?: number | null, max?: number | null): number | null {
  if (value === null) return null;
  let v = value;
  if (min != null) v = Math.max(min, v);
  if (max != null) v = Math.min(max, v);
  return v;
}

export const HOLD_FIRST_MS = 380;
export const HOLD_FLOOR_MS = 45;

export function nextHoldDelay(previous: number): number {
  return Math.max(HOLD_FLOOR_MS, previous * 0.8);
}

// Select: which side the list opens on and how tall it may grow.
export function selectPlacement(
  box: { top: number; bottom: number },
  windowHeight: number,
  optionCount: number,
): { upward: boolean; maxHeight: number } {
  const below = windowHeight - box.bottom;
  const above = box.top;
  const wanted = Math.min(280, 40 * optionCount + 16);
  const upward = below < wanted && above > below;
  const space = upward ? above : below;
  return { upward, maxHeight: Math.max(120, Math.min(256, space - 12)) };
}

// Select type-ahead: the next option after the active one starting with the character,
// else the first such from the top; -1 when none does.
export function typeAhead(labels: string[], active: number, char: string): number {
  const c = char.toLocaleLowerCase('fr');
  const starts = (i: number) => labels[i].toLocaleLowerCase('fr').startsWith(c);
  for (let i = active + 1; i < labels.length; i++) if (starts(i)) return i;
  for (let i = 0; i < labels.length; i++) if (starts(i)) return i;
  return -1;
}

export const TOOLTIP_WIDTH = 288;

export function tooltipPlacement(
  anchor: { left: number; top: number; bottom: number },
  windowWidth: number,
  windowHeight: number,
): { left: number; below: boolean; top: number | null; bottom: number | null } {
  const left = Math.min(Math.max(anchor.left, 8), windowWidth - TOOLTIP_WIDTH - 8);
  const below = windowHeight - anchor.bottom > 140 || anchor.top < 140;
  return below
    ? { left, below, top: anchor.bottom + 6, bottom: null }
    : { left, below, top: null, bottom: windowHeight - anchor.top + 6 };
}
