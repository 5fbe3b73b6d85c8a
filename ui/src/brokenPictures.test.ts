// @vitest-environment jsdom
// Pictures from the avatar service or the community API can fail to load, or stand for far more
// pixels than their few KB say: every one of them goes through `hideBrokenImage`, which hides it
// in its own box until it has loaded within the pixel bound (no browser "?" icon, nothing beside
// it moving, nothing decoded beyond the bound). Checked over every source, so that a new picture
// cannot skip it.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { cleanup, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { MAX_PICTURE_PIXELS, hideBrokenImage } from './lib/format';
import FeedHero from './lib/reading/FeedHero.svelte';
import { fakeBridge, removeFakeBridge } from './test/fakeBridge';

const src = dirname(fileURLToPath(import.meta.url));
const sources = readdirSync(src, { recursive: true, encoding: 'utf8' })
  .filter((f) => /\.(svelte|ts)$/.test(f) && !/\.test\.ts$|^test\//.test(f))
  .map((file) => ({ file, text: readFileSync(join(src, file), 'utf8') }));

// Pictures built into the page (imported from assets/) cannot fail; a picture with an error
// handler of its own falls back to one of them.
function unguardedTags(text: string): string[] {
  const bundled = new Set([...text.matchAll(/import (\w+) from '[^']*\/assets\/[^']*'/g)].map((m) => m[1]));
  // A tag ends at the first ">" that does not close an arrow ("=>") inside it.
  return [...text.matchAll(/<img\b[\s\S]*?(?<!=)>/g)]
    .map((m) => m[0])
    .filter((tag) => !/use:hideBrokenImage|onerror=/.test(tag))
    .filter((tag) => !bundled.has(tag.match(/\bsrc=\{(\w+)\}/)?.[1] ?? ''));
}

// jsdom decodes nothing: a picture's size is what its load would have read from its header.
function loadedAs(img: HTMLImageElement, width: number, height: number) {
  Object.defineProperty(img, 'naturalWidth', { configurable: true, value: width });
  Object.defineProperty(img, 'naturalHeight', { configurable: true, value: height });
  img.dispatchEvent(new Event('load'));
}

describe('broken pictures', () => {
  it('every <img> of the screens hides itself when broken', () => {
    const faults = sources.filter((s) => s.file.endsWith('.svelte')).flatMap((s) => unguardedTags(s.text).map((tag) => `${s.file}: ${tag}`));
    expect(faults).toEqual([]);
  });

  it('every picture built by script (the editor\'s blocks) hides itself when broken', () => {
    const faults = sources
      .filter((s) => s.file.endsWith('.ts'))
      .flatMap((s) => {
        const made = s.text.match(/(?:el|createElement)\('img'/g)?.length ?? 0;
        const guarded = s.text.match(/hideBrokenImage\(\w+\)/g)?.length ?? 0;
        return made > guarded ? [`${s.file}: ${made} pictures, ${guarded} hidden when broken`] : [];
      });
    expect(faults).toEqual([]);
  });

  it('a broken picture is hidden in its own box, and shows again once a new address loads', async () => {
    const img = document.createElement('img');
    hideBrokenImage(img);
    img.dispatchEvent(new Event('error'));
    expect(img.style.visibility).toBe('hidden');
    expect(img.style.display).toBe('');
    img.src = '/content/images/guide.png';
    await Promise.resolve(); // the address seen changed
    expect(img.style.visibility).toBe('hidden');
    img.dispatchEvent(new Event('load'));
    expect(img.style.visibility).toBe('');
  });

  it.each([
    { kind: 'of 16384×16384 (32 KB, a GiB decoded)', width: 16384, height: 16384, shown: false },
    { kind: 'just beyond the bound', width: 10_000, height: MAX_PICTURE_PIXELS / 10_000 + 1, shown: false },
    { kind: 'at the bound', width: 10_000, height: MAX_PICTURE_PIXELS / 10_000, shown: true },
    { kind: "of a phone's 48 megapixels", width: 8000, height: 6000, shown: true },
    { kind: 'of a banner', width: 1920, height: 1080, shown: true },
  ])('a picture $kind is hidden until loaded, then shown: $shown (beyond the bound, it fails as a broken one)', ({ width, height, shown }) => {
    const img = document.createElement('img');
    let failed = 0;
    img.addEventListener('error', () => failed++);
    hideBrokenImage(img);
    img.src = '/content/images/guide.png';
    expect(img.style.visibility).toBe('hidden');
    loadedAs(img, width, height);
    expect({ visibility: img.style.visibility, display: img.style.display, failed }).toEqual(
      shown ? { visibility: '', display: '', failed: 0 } : { visibility: 'hidden', display: '', failed: 1 },
    );
  });
});

describe('the feed\'s hero picture', () => {
  afterEach(() => {
    cleanup();
    removeFakeBridge();
  });
  const hero = { title: 'Candidatures saison 5', image: '/content/images/candidatures.png', article: 'candidatures-saison-5' };

  it('beyond the bound, stays hidden in its box over the placeholder; the hero keeps its title and button', () => {
    fakeBridge();
    const { container } = render(FeedHero, { hero, failed: false, onOpenArticle: () => {} });
    const img = container.querySelector('img')!;
    expect(img.style.visibility).toBe('hidden');
    loadedAs(img, 16384, 16384);
    expect(img.style.visibility).toBe('hidden');
    expect(img.style.display).toBe('');
    expect(img.classList.contains('absolute')).toBe(true); // over the section's own background
    expect(container.querySelector('h1')?.textContent).toBe('Candidatures saison 5');
    expect([...container.querySelectorAll('button')].map((b) => b.textContent?.trim())).toEqual(["Lire l'article"]);
  });

  it('within the bound, shows once loaded', () => {
    fakeBridge();
    const { container } = render(FeedHero, { hero, failed: false, onOpenArticle: () => {} });
    const img = container.querySelector('img')!;
    expect(img.style.visibility).toBe('hidden');
    loadedAs(img, 1920, 1080);
    expect(img.style.visibility).toBe('');
  });
});
