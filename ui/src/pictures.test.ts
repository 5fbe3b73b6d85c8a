// @vitest-environment jsdom
// Community pictures are drawn at the size of their box: every one goes through the core's
// route at its box's size in device pixels, none is loaded straight from its address. Checked
// over every source, so that a new picture cannot skip it.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { PICTURES_OFF_NOTICE, drawnAddress, drawnPicture } from './lib/pictures';

const src = dirname(fileURLToPath(import.meta.url));
const sources = readdirSync(src, { recursive: true, encoding: 'utf8' })
  .filter((f) => /\.(svelte|ts)$/.test(f) && !/\.test\.ts$|^test\//.test(f))
  .map((file) => ({ file, text: readFileSync(join(src, file), 'utf8') }));

// An <img> whose address is set straight: a bundled picture (imported from assets/) or a
// player's face from the avatar service, which draws it at the size asked.
function straightTags(text: string): string[] {
  const bundled = new Set([...text.matchAll(/import (\w+) from '[^']*\/assets\/[^']*'/g)].map((m) => m[1]));
  return [...text.matchAll(/<img\b[\s\S]*?(?<!=)>/g)]
    .map((m) => m[0])
    .filter((tag) => !/use:drawnPicture=/.test(tag))
    .filter((tag) => !bundled.has(tag.match(/\bsrc=\{(\w+)\}/)?.[1] ?? ''))
    .filter((tag) => !/\bsrc=\{(bustUrl|faceUrl)\(|\bsrc=\{authorFace\}/.test(tag));
}

const box = (img: HTMLImageElement, width: number, height: number) =>
  vi.spyOn(img, 'getBoundingClientRect').mockReturnValue({ width, height } as DOMRect);
const asked = (img: HTMLImageElement) => {
  const address = img.getAttribute('src');
  return address === null ? null : Object.fromEntries(new URL(address, 'ov://localhost/').searchParams);
};

afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  window.history.replaceState(null, '', '/');
});

describe('pictures drawn at the size of their box', () => {
  it('every <img> of community content goes through the core at its drawn size', () => {
    const faults = sources.filter((s) => s.file.endsWith('.svelte')).flatMap((s) => straightTags(s.text).map((tag) => `${s.file}: ${tag}`));
    expect(faults).toEqual([]);
    const scripted = sources.filter((s) => s.file.endsWith('.ts') && s.file !== 'lib/pictures.ts' && /\.src = (?!bustUrl|faceUrl)/.test(s.text)).map((s) => s.file);
    expect(scripted).toEqual([]);
  });

  it.each([
    ['an https picture, width only', 'https://api.example/content/images/a.jpg', 300, 0, '/picture?src=https%3A%2F%2Fapi.example%2Fcontent%2Fimages%2Fa.jpg&w=384'],
    ['width and height, each rounded up to its step', 'https://a.example/b.png', 1100, 620, '/picture?src=https%3A%2F%2Fa.example%2Fb.png&w=1280&h=768'],
    ['wider than the widest step', 'https://a.example/b.png', 9000, 0, '/picture?src=https%3A%2F%2Fa.example%2Fb.png&w=3840'],
    ['a bundled photo, as it is', '/assets/login-hall-1a2b.webp', 900, 600, '/assets/login-hall-1a2b.webp'],
    ['an http picture, as an article may hold one', 'http://a.example/b.png', 300, 0, '/picture?src=http%3A%2F%2Fa.example%2Fb.png&w=384'],
    ['an ftp address', 'ftp://a.example/b.png', 300, 0, null],
    ['a data address', 'data:image/png;base64,AAAA', 300, 0, null],
    ['another host without scheme', '//a.example/b.png', 300, 0, null],
  ])('%s', (_, address, width, height, expected) => {
    expect(drawnAddress(address, width, height)).toBe(expected);
  });

  it('asks for the box times the screen\'s scale, a larger picture when the box grows past its step, never a smaller one', () => {
    const observers: ResizeObserverCallback[] = [];
    vi.stubGlobal('ResizeObserver', class { constructor(cb: ResizeObserverCallback) { observers.push(cb); } observe() {} disconnect() {} });
    vi.stubGlobal('devicePixelRatio', 2);
    const img = document.createElement('img');
    const size = box(img, 300, 150);
    const action = drawnPicture(img, 'https://a.example/photo.jpg');
    expect(asked(img)).toEqual({ src: 'https://a.example/photo.jpg', w: '768', h: '384' });
    const resized = () => observers[0]([], {} as ResizeObserver);
    size.mockReturnValue({ width: 380, height: 190 } as DOMRect);
    resized();
    expect(asked(img)?.w).toBe('768');
    size.mockReturnValue({ width: 600, height: 300 } as DOMRect);
    resized();
    expect(asked(img)?.w).toBe('1280');
    size.mockReturnValue({ width: 100, height: 50 } as DOMRect);
    resized();
    expect(asked(img)?.w).toBe('1280');
    action.update('https://a.example/autre.jpg');
    expect(asked(img)).toEqual({ src: 'https://a.example/autre.jpg', w: '256', h: '128' });
  });

  it('asks again when the box grows in either direction: a panorama in a box that grows taller is drawn at the taller size', () => {
    const observers: ResizeObserverCallback[] = [];
    vi.stubGlobal('ResizeObserver', class { constructor(cb: ResizeObserverCallback) { observers.push(cb); } observe() {} disconnect() {} });
    const resized = () => observers.at(-1)!([], {} as ResizeObserver);
    const hero = document.createElement('img');
    const size = box(hero, 1200, 400);
    drawnPicture(hero, 'https://a.example/panorama.jpg');
    expect(asked(hero)).toEqual({ src: 'https://a.example/panorama.jpg', w: '1280', h: '512' });
    size.mockReturnValue({ width: 1200, height: 700 } as DOMRect);
    resized();
    expect(asked(hero)).toEqual({ src: 'https://a.example/panorama.jpg', w: '1280', h: '768' });
    size.mockReturnValue({ width: 1000, height: 400 } as DOMRect);
    resized();
    expect(asked(hero)).toEqual({ src: 'https://a.example/panorama.jpg', w: '1280', h: '768' });

    // No height before its picture: the box follows the picture, and only its width counts.
    const figure = document.createElement('img');
    const drawn = box(figure, 500, 0);
    drawnPicture(figure, 'https://a.example/photo.jpg');
    expect(asked(figure)).toEqual({ src: 'https://a.example/photo.jpg', w: '512' });
    drawn.mockReturnValue({ width: 500, height: 375 } as DOMRect);
    resized();
    expect(asked(figure)).toEqual({ src: 'https://a.example/photo.jpg', w: '512' });
  });

  it('a picture it cannot draw fails as a broken one does; after a death by memory, community pictures are not drawn', () => {
    const img = document.createElement('img');
    box(img, 300, 150);
    const failed = vi.fn();
    img.addEventListener('error', failed);
    drawnPicture(img, 'ftp://a.example/photo.jpg');
    expect([asked(img), failed.mock.calls.length]).toEqual([null, 1]);

    window.history.replaceState(null, '', '/?sans-images');
    const community = document.createElement('img');
    box(community, 300, 150);
    community.addEventListener('error', failed);
    drawnPicture(community, 'https://a.example/photo.jpg');
    expect([asked(community), failed.mock.calls.length]).toEqual([null, 2]);
    const bundled = document.createElement('img');
    box(bundled, 300, 150);
    drawnPicture(bundled, '/assets/login-hall.webp');
    expect(bundled.getAttribute('src')).toBe('/assets/login-hall.webp');
    expect(PICTURES_OFF_NOTICE).not.toContain('\n');
  });
});
