// Log records as rows: the game's multi-line log4j events become one row each.
import type { LogEntry } from '../stores/log';

export type LogRow = { at: number; source: string; level: string; origin: string; message: string; trace: string };

const OPEN = '<log4j:Event';
const CLOSE = '</log4j:Event>';

export function gameLevel(text: string): string {
  if (/\b(ERROR|FATAL)\b/.test(text)) return 'ERROR';
  if (/\bWARN\b/.test(text)) return 'WARN';
  return '';
}

// A record's row is made once: the list regroups at every new line, and the same row object
// for the same record lets the view keep every row already drawn.
const plainRows = new WeakMap<LogEntry, LogRow>();
const eventRows = new WeakMap<LogEntry, LogRow>();

function plain(r: LogEntry): LogRow {
  let row = plainRows.get(r);
  if (!row) {
    row = { at: r.at, source: r.source, level: r.source === 'jeu' ? gameLevel(r.text) : '', origin: '', message: r.text, trace: '' };
    plainRows.set(r, row);
  }
  return row;
}

const attribute = (xml: string, name: string) => xml.match(new RegExp(`${name}="([^"]*)"`))?.[1] ?? '';
const cdata = (xml: string, tag: string) =>
  xml.match(new RegExp(`<log4j:${tag}><!\\[CDATA\\[([\\s\\S]*?)\\]\\]></log4j:${tag}>`))?.[1]?.trim() ?? '';

function eventRow(records: LogEntry[]): LogRow {
  const xml = records.map((r) => r.text).join('\n');
  const logger = attribute(xml, 'logger');
  return {
    at: records[0].at,
    source: 'jeu',
    level: attribute(xml, 'level'),
    origin: logger.slice(logger.lastIndexOf('.') + 1),
    message: cdata(xml, 'Message'),
    trace: cdata(xml, 'Throwable'),
  };
}

export function groupLogLines(records: LogEntry[]): LogRow[] {
  const rows: LogRow[] = [];
  let open: LogEntry[] | null = null;
  for (const r of records) {
    if (r.source !== 'jeu') {
      rows.push(plain(r));
      continue;
    }
    const text = String(r.text ?? '').trim();
    if (open) {
      open.push(r);
      if (text === CLOSE) {
        // A closed event never changes: the records after its first are fixed once it closes.
        let row = eventRows.get(open[0]);
        if (!row) eventRows.set(open[0], (row = eventRow(open)));
        rows.push(row);
        open = null;
      }
    } else if (text.startsWith(OPEN)) open = [r];
    else if (text !== CLOSE) rows.push(plain(r));
  }
  if (open) rows.push(...open.map(plain));
  return rows;
}

const TIME = new Intl.DateTimeFormat('fr-CA', { hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
export const formatTime = (at: number) => TIME.format(new Date(at));

export function copyText(row: LogRow, time: (at: number) => string = formatTime): string {
  let line = `[${time(row.at)}]`;
  if (row.level) line += ` ${row.level}`;
  if (row.origin) line += ` ${row.origin}:`;
  line += ` ${row.message}`;
  if (row.trace) line += `\n${row.trace}`;
  return line;
}

export function traceSummary(trace: string): string {
  const lines = trace.split('\n');
  return lines.length > 1 ? `${lines[0]} · +${lines.length - 1} lignes` : lines[0];
}

export function rowTone(row: LogRow): 'danger' | 'blue' | 'gold' | 'text' {
  if (row.source !== 'jeu') return row.message.startsWith('Erreur') || row.message.startsWith('Échec') ? 'danger' : 'blue';
  if (row.level === 'ERROR' || row.level === 'FATAL') return 'danger';
  if (row.level === 'WARN') return 'gold';
  return 'text';
}

export type Filter = 'all' | 'launcher' | 'jeu';
export const filterRecords = (records: LogEntry[], f: Filter) => (f === 'all' ? records : records.filter((r) => r.source === f));
export const GROUPED = 3000;
export const SHOWN = 1000;
export const visibleRows = (filtered: LogEntry[]) => groupLogLines(filtered.slice(-GROUPED)).slice(-SHOWN);

// The tops of the rows and, last, the height of them all; a row not measured yet counts `guess`.
export function rowOffsets(rows: LogRow[], heights: WeakMap<LogRow, number>, guess: number): number[] {
  const tops = new Array<number>(rows.length + 1);
  tops[0] = 0;
  for (let i = 0; i < rows.length; i++) tops[i + 1] = tops[i] + (heights.get(rows[i]) ?? guess);
  return tops;
}

// The rows drawn for a view of `height` pixels scrolled to `top`, with `margin` pixels more on
// each side: [first, end). Only these are in the page, however many records the list holds.
export function rowWindow(tops: number[], top: number, height: number, margin: number): [number, number] {
  const count = tops.length - 1;
  const firstBelow = (y: number) => {
    // The first row whose bottom is below y.
    let lo = 0;
    let hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (tops[mid + 1] > y) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  };
  const first = firstBelow(top - margin);
  const end = Math.max(first, Math.min(count, firstBelow(top + height + margin) + 1));
  return [first, end];
}

// Crash dialog texts.
export function crashTexts(names: string[]): { body: string[]; action: string; done: string } {
  if (names.length === 0)
    return {
      body: ["Vos mods personnels étaient chargés, l'un d'eux est peut-être en cause.", 'Désactivez-les le temps de relancer le jeu, puis réactivez-les un par un dans les paramètres.'],
      action: 'Tout désactiver',
      done: 'Mods personnels désactivés.',
    };
  const one = names.length === 1;
  return {
    body: [`Le journal du jeu cite ${one ? 'ce mod personnel' : 'ces mods personnels'} : `, `Désactivez-${one ? 'le' : 'les'} puis relancez le jeu.`],
    action: 'Désactiver',
    done: 'Mods désactivés.',
  };
}
