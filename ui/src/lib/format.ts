// Display helpers shared by every screen.
import { avatarBase } from './bridge';

// "0 mod", "1 mod", "2 mods": 0 and 1 take the singular.
export function plural(n: number, singular: string, pluralWord: string = `${singular}s`): string {
  return `${n} ${n > 1 ? pluralWord : singular}`;
}

const DATE_FORMAT: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long', year: 'numeric' };
const DAY_MONTH_FORMAT: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long' };

// A bare date (10 characters) is local midnight, not UTC midnight.
function readDate(text: string): Date {
  return new Date(text.length === 10 ? `${text}T00:00:00` : text);
}

// An unreadable date shows nothing rather than "Invalid Date".
const written = (d: Date, options: Intl.DateTimeFormatOptions) => (Number.isNaN(d.getTime()) ? '' : d.toLocaleDateString('fr-FR', options));

export function formatDate(text: string): string {
  return written(readDate(text), DATE_FORMAT);
}

// A bare date; of a full date and time, its date part as written.
export function formatDayMonth(text: string): string {
  const day = /^\d{4}-\d{2}-\d{2}/.exec(text)?.[0];
  return day ? written(readDate(day), DAY_MONTH_FORMAT) : '';
}

const MEBIBYTE = 1_048_576;

export function formatSize(bytes: number): string {
  if (bytes < MEBIBYTE) return `${Math.max(1, Math.round(bytes / 1024))} Ko`;
  return `${(bytes / MEBIBYTE).toFixed(1).replace('.', ',')} Mo`;
}

export function bustUrl(uuid: string, size = 256): string {
  return `${avatarBase()}/bust/${size}/${encodeURIComponent(uuid)}.png`;
}

export function faceUrl(uuid: string, size = 64): string {
  return `${avatarBase()}/face/${size}/${encodeURIComponent(uuid)}.png`;
}

// An image that fails to load is hidden, so the frame or placeholder behind it shows. It keeps
// its box: what stands beside it does not move.
export function hideBrokenImage(img: HTMLImageElement) {
  const hide = () => {
    img.style.visibility = 'hidden';
  };
  const show = () => {
    img.style.visibility = '';
  };
  img.addEventListener('error', hide);
  img.addEventListener('load', show);
  return {
    destroy() {
      img.removeEventListener('error', hide);
      img.removeEventListener('load', show);
    },
  };
}

// An address cut after each slash: it may wrap there, never inside a word.
export function addressParts(address: string): string[] {
  return address.match(/[^/]*\/+|[^/]+$/g) ?? [];
}
