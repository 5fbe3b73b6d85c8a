// A class naming a theme colour, font or radius that the theme lacks makes Tailwind emit
// nothing, silently: the text keeps its inherited colour. Every such class of the sources is
// compiled here with the real style sheet, and every theme variable they read must exist.
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { compile } from 'tailwindcss';
import { describe, expect, it } from 'vitest';

const src = dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const sheet = readFileSync(join(src, 'app.css'), 'utf8');

const sources = readdirSync(src, { recursive: true, encoding: 'utf8' })
  .filter((f) => /\.(svelte|ts|css)$/.test(f) && !/\.test\.ts$|^test\//.test(f))
  .map((f) => ({ file: f, text: readFileSync(join(src, f), 'utf8') }));

const COLOUR_UTILITIES = 'bg|text|border(?:-[xytrblse])?|ring(?:-offset)?|outline|divide|from|via|to|fill|stroke|decoration|accent|caret|placeholder|shadow';
// Variants, then a utility that reads the theme: an `ov-` colour, a font family, a radius.
const THEME_CLASS = new RegExp(
  `(?<![\\w:/-])(?:class:)?((?:[a-z0-9-]+:)*!?(?:(?:${COLOUR_UTILITIES})-ov-[a-z0-9-]+(?:/\\d+)?|font-[a-z]+|rounded(?:-[trblse]{1,2})?-[a-z0-9]+))(?![\\w-]|\\s*:)`,
  'g',
);

function themeClasses(): Map<string, string> {
  const found = new Map<string, string>();
  for (const { file, text } of sources) for (const m of text.matchAll(THEME_CLASS)) if (!found.has(m[1])) found.set(m[1], file);
  return found;
}

async function compiler() {
  return compile(sheet, {
    base: src,
    // Only the framework itself matters here; the fonts' sheets add no utilities.
    loadStylesheet: async (id: string, base: string) =>
      id === 'tailwindcss'
        ? { path: require.resolve('tailwindcss/index.css'), base, content: readFileSync(require.resolve('tailwindcss/index.css'), 'utf8') }
        : { path: id, base, content: '' },
  });
}

describe('theme', () => {
  it('every theme class used compiles to a rule', async () => {
    const tw = await compiler();
    const classes = themeClasses();
    expect(classes.size).toBeGreaterThan(50);
    let size = tw.build([]).length;
    const empty: string[] = [];
    for (const [name, file] of classes) {
      const next = tw.build([name]).length;
      if (next === size) empty.push(`${name} (${file})`);
      size = next;
    }
    expect(empty).toEqual([]);
  });

  it('the check itself tells an undefined colour from a defined one', async () => {
    const tw = await compiler();
    const base = tw.build([]).length;
    expect(tw.build(['text-ov-nowhere']).length).toBe(base);
    expect(tw.build(['hover:text-ov-danger/60']).length).toBeGreaterThan(base);
  });

  it('every theme variable read in the sources is defined', () => {
    const defined = new Set([...sheet.matchAll(/(--[a-z0-9-]+)\s*:/g)].map((m) => m[1]));
    const missing = new Set<string>();
    for (const { file, text } of sources)
      for (const m of text.matchAll(/var\((--(?:color-ov|radius|font|control)-[a-z0-9-]+)/g)) if (!defined.has(m[1])) missing.add(`${m[1]} (${file})`);
    expect([...missing]).toEqual([]);
  });

  // Floating layers overlap only in the theme's order: a number written in a screen would
  // sooner or later put the update card above a dialog.
  it('every stacking order is a step of the theme scale, in that order', async () => {
    const scale = new Map([...sheet.matchAll(/(--z-[a-z]+)\s*:\s*(\d+)/g)].map((m) => [m[1], Number(m[2])]));
    const raw: string[] = [];
    const unknown: string[] = [];
    for (const { file, text } of sources) {
      for (const m of text.matchAll(/(?<![\w-])z-(?:\d+|\[[^\]]*\])|z-index\s*:\s*\d/g)) raw.push(`${m[0]} (${file})`);
      for (const m of text.matchAll(/(?<![\w-])z-\((--[a-z-]+)\)/g)) if (!scale.has(m[1])) unknown.push(`${m[1]} (${file})`);
    }
    expect(raw).toEqual([]);
    expect(unknown).toEqual([]);
    expect((await compiler()).build(['z-(--z-card)'])).toContain('z-index: var(--z-card)');
    const z = (name: string) => scale.get(`--z-${name}`)!;
    expect(z('panel')).toBeGreaterThan(z('floating'));
    expect(z('card')).toBeGreaterThan(z('panel'));
    expect(z('dialog')).toBeGreaterThan(z('card'));
    expect(z('popover')).toBeGreaterThan(z('dialog'));
    expect(z('toast')).toBeGreaterThan(z('popover'));
  });
});

