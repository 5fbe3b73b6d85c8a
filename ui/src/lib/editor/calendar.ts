// The date picker's month grid (Monday first), its label and which way it opens.

export const MONTHS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];
export const WEEKDAY_INITIALS = ['L', 'M', 'M', 'J', 'V', 'S', 'D'];

const pad = (n: number) => String(n).padStart(2, '0');
export const isoDate = (year: number, month: number, day: number) => `${year}-${pad(month + 1)}-${pad(day)}`;

export function parseIsoDate(text: string): { year: number; month: number; day: number } | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const d = new Date(Date.UTC(year, month, day));
  return d.getUTCMonth() === month && d.getUTCDate() === day ? { year, month, day } : null;
}

// The cells of a month: nulls before the first day so that each row starts on a Monday.
export function monthGrid(year: number, month: number): (string | null)[] {
  const first = new Date(Date.UTC(year, month, 1)).getUTCDay();
  const lead = (first + 6) % 7;
  const days = new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
  return [...Array(lead).fill(null), ...Array.from({ length: days }, (_, i) => isoDate(year, month, i + 1))];
}

export const shiftMonth = (year: number, month: number, step: number) => {
  const n = year * 12 + month + step;
  return { year: Math.floor(n / 12), month: ((n % 12) + 12) % 12 };
};

export const opensAbove = (spaceBelow: number, spaceAbove: number) => spaceBelow < 420 && spaceAbove > spaceBelow;

// "Mardi 3 mars 2026": the weekday, day, month and year in Canadian French, capitalised.
export function dateLabel(text: string): string | null {
  const d = parseIsoDate(text);
  if (!d) return null;
  const label = new Date(Date.UTC(d.year, d.month, d.day)).toLocaleDateString('fr-CA', {
    weekday: 'long',
    day: 'numeric',
    month: 'long',
    year: 'numeric',
    timeZone: 'UTC',
  });
  return label.charAt(0).toUpperCase() + label.slice(1);
}
