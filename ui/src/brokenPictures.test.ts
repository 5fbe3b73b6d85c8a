// @vitest-environment jsdom
// Pictures from the avatar service or the community API can fail to load: every one of them
// goes through `hideBrokenImage`, which hides it in its own box (no browser "?" icon, nothing
// beside it moving). Checked over every source, so that a new picture cannot skip it.
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { hideBrokenImage } from './lib/format';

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

  it('a broken picture is hidden in its own box, and shows again once a new address loads', () => {
    const img = document.createElement('img');
    hideBrokenImage(img);
    img.dispatchEvent(new Event('error'));
    expect(img.style.visibility).toBe('hidden');
    expect(img.style.display).toBe('');
    img.dispatchEvent(new Event('load'));
    expect(img.style.visibility).toBe('');
  });
});
