import { describe, expect, it } from 'vitest';
import { dateLabel, monthGrid, opensAbove, parseIsoDate, shiftMonth } from './calendar';

describe('calendar', () => {
  it.each([
    [2026, 0, 3, 31], // 1 Jan 2026 is a Thursday
    [2026, 1, 6, 28], // 1 Feb 2026 is a Sunday
    [2024, 1, 3, 29], // leap February starts on a Thursday
    [2025, 8, 0, 30], // 1 Sep 2025 is a Monday
  ])('%d-%d: %d empty cells then %d days', (y, m, lead, days) => {
    const grid = monthGrid(y, m);
    expect(grid.findIndex((c) => c !== null)).toBe(lead);
    expect(grid.length - lead).toBe(days);
  });
  it.each([
    [2026, 11, 1, { year: 2027, month: 0 }],
    [2026, 0, -1, { year: 2025, month: 11 }],
  ])('shift %d-%d by %d', (y, m, s, want) => expect(shiftMonth(y, m, s)).toEqual(want));
  it.each([
    [500, 100, false],
    [300, 500, true],
    [300, 200, false],
  ])('below %d, above %d → above %s', (b, a, want) => expect(opensAbove(b, a)).toBe(want));
  it.each([['2026-02-30', null], ['2026-2-3', null], ['2024-02-29', { year: 2024, month: 1, day: 29 }]])('parse %s', (t, want) =>
    expect(parseIsoDate(t)).toEqual(want));
  it('labels a date with a capital in the zone of the machine', () => {
    expect(dateLabel('2026-03-03')).toMatch(/^Mardi 3 mars 2026$/);
    expect(dateLabel('')).toBeNull();
  });
});
