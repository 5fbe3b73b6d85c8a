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

// Beyond this many pixels a picture is refused as broken. A picture of a few tens of KB can stand
// for one of 16384×16384 pixels, a GiB once decoded; 50 megapixels still holds a phone's
// 48-megapixel photo or an 8K frame (33), and costs at most 200 MB decoded: a fifth of what the
// web process may use, so no one picture can bring it near its end.
export const MAX_PICTURE_PIXELS = 50_000_000;

// A picture is drawn only once it has loaded within the pixel bound: a picture never drawn is
// never decoded. Until then, and when it fails or is beyond the bound, it is hidden so the frame
// or placeholder behind it shows; it keeps its box, so what stands beside it does not move. A
// picture beyond the bound fails as a broken one does: the page's own fallbacks hear it.
export function hideBrokenImage(img: HTMLImageElement) {
  const hide = () => {
    img.style.visibility = 'hidden';
  };
  const loaded = () => {
    if (img.naturalWidth * img.naturalHeight > MAX_PICTURE_PIXELS) img.dispatchEvent(new Event('error'));
    else img.style.visibility = '';
  };
  hide();
  if (img.complete && img.naturalWidth > 0) loaded(); // loaded before this ran: no load event to come
  // A new address is hidden again, before anything paints it, until it has loaded.
  const newAddress = new MutationObserver(hide);
  newAddress.observe(img, { attributeFilter: ['src', 'srcset'] });
  img.addEventListener('error', hide);
  img.addEventListener('load', loaded);
  return {
    destroy() {
      newAddress.disconnect();
      img.removeEventListener('error', hide);
      img.removeEventListener('load', loaded);
    },
  };
}

// An address cut after each slash: it may wrap there, never inside a word.
export function addressParts(address: string): string[] {
  return address.match(/[^/]*\/+|[^/]+$/g) ?? [];
}
