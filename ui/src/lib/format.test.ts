import { afterEach, describe, expect, it } from 'vitest';
import { fakeBridge, removeFakeBridge } from '../test/fakeBridge';
import { fitTextPxSize, fitTextSize } from './fit';
import { addressParts, bustUrl, faceUrl, formatDate, formatDayMonth, formatSize, plural } from './format';

afterEach(removeFakeBridge);

// Node's ICU is not the web view's: spaces are unified before comparing.
const norm = (s: string) => s.replace(/\s/g, ' ');

describe('plural', () => {
  it.each([
    [0, 'mod personnel chargé', 'mods personnels chargés', '0 mod personnel chargé'],
    [1, 'incompatible', undefined, '1 incompatible'],
    [2, 'incompatible', undefined, '2 incompatibles'],
    [3, 'mise à jour disponible', 'mises à jour disponibles', '3 mises à jour disponibles'],
  ])('%i %s', (n, one, many, expected) => {
    expect(plural(n, one, many)).toBe(expected);
  });
});

describe('dates', () => {
  it('reads a bare date as local midnight, a full one as it is', () => {
    expect(norm(formatDate('2024-03-01'))).toBe('1 mars 2024');
    expect(norm(formatDate('2024-03-01T23:30:00Z'))).toBe('2 mars 2024');
    expect(norm(formatDayMonth('2024-12-25'))).toBe('25 décembre');
  });

  // A date the service sends in another form shows its date part, or nothing: never "Invalid Date".
  it.each([
    ['a full date-time', '2024-12-25T18:00:00Z', '25 décembre'],
    ['a date-time with an offset', '2024-12-25T23:30:00+01:00', '25 décembre'],
    ['text', 'bientôt', ''],
    ['nothing', '', ''],
  ])('day and month of %s', (_, text, want) => expect(norm(formatDayMonth(text))).toBe(want));
  it.each([
    ['text', 'bientôt'],
    ['an impossible date', '2024-13-45'],
  ])('the full date of %s is empty', (_, text) => expect(formatDate(text)).toBe(''));
});

describe('formatSize', () => {
  it.each([
    [10, '1 Ko'],
    [0, '1 Ko'],
    [1536, '2 Ko'],
    [1_048_575, '1024 Ko'],
    [1_048_576, '1,0 Mo'],
    [5_500_000, '5,2 Mo'],
  ])('%i bytes', (bytes, expected) => expect(formatSize(bytes)).toBe(expected));
});

describe('avatars', () => {
  it('builds addresses on the avatar service the shell names', () => {
    fakeBridge();
    expect(bustUrl('abc')).toBe('https://avatars.test/bust/256/abc.png');
    expect(bustUrl('abc', 128)).toBe('https://avatars.test/bust/128/abc.png');
    expect(faceUrl('abc')).toBe('https://avatars.test/face/64/abc.png');
  });
});

describe('text fitting', () => {
  it.each([
    ['fits', 1, 3, 16, 400, 300, { px: 48, wrap: false }],
    ['shrinks', 1, 3, 16, 300, 600, { px: 24, wrap: false }],
    ['wraps at the minimum', 2, 3, 16, 100, 600, { px: 32, wrap: true }],
  ])('fitText %s', (_n, min, max, root, box, content, expected) => {
    expect(fitTextSize(min, max, root, box, content)).toEqual(expected);
  });
  it.each([
    ['fits', 12, 40, 300, 200, { px: 40, wrap: false }],
    ['shrinks', 12, 40, 300, 600, { px: 20, wrap: false }],
    ['at the minimum', 12, 40, 300, 1000, { px: 12, wrap: false }],
    ['wraps below the minimum', 12, 40, 100, 1000, { px: 12, wrap: true }],
    ['no space', 12, 40, 0, 1000, { px: 40, wrap: false }],
  ])('fitTextPx %s', (_n, min, max, space, content, expected) => {
    expect(fitTextPxSize(min, max, space, content)).toEqual(expected);
  });
});

// Each part but the last ends at a slash: a line may break there and nowhere else.
describe('addressParts', () => {
  it.each([
    ['http://play.orvelle.fr:8080/orvelle-pack.zip', ['http://', 'play.orvelle.fr:8080/', 'orvelle-pack.zip']],
    ['config/sodium/options.json', ['config/', 'sodium/', 'options.json']],
    ['dossier/', ['dossier/']],
    ['/racine', ['/', 'racine']],
    ['sans-barre.toml', ['sans-barre.toml']],
    ['', []],
  ])('%s', (address, parts) => {
    expect(addressParts(address)).toEqual(parts);
    expect(addressParts(address).join('')).toBe(address);
  });
});
