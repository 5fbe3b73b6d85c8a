import { describe, expect, it, vi } from 'vitest';
import { matchConfigsToMods } from './matchConfigs';
import {
  blockingMessage,
  confirmationText,
  dependencySentence,
  minecraftOptions,
  nothingToPublish,
  publicationChoice,
  publicationState,
  type AdminModpack,
} from './publication';
import { dragTarget, moveServer, removeServer, rowKey, serversChanged, serversComplete, serversPayload, type Server } from './servers';
import { packChanged, packPayload } from './resourcePack';
import { compressImage, NO_CANVAS, TOO_HEAVY, type Bitmap } from './compressImage';

// A name from outside as a sentence shows it: set apart between FSI and PDI.
const iso = (name: string) => `\u2068${name}\u2069`;

describe('matchConfigsToMods', () => {
  const mods = [
    { id: 'sodium', provides: [] },
    { id: 'sodium-extra', provides: [] },
    { id: 'xaeros', provides: ['xaerominimap'] },
    { id: 'abc', provides: [] },
    { id: 'first-mod' },
    { id: 'FirstMod' },
  ];
  it.each([
    ['sodium-options.json', 'sodium'],
    ['sodium-extra-options.json', 'sodium-extra'],
    ['Sodium_Extra/x.toml', 'sodium-extra'],
    ['xaerominimap.txt', 'xaeros'],
    ['xaeros/config.yml', 'xaeros'],
    ['abc.toml', null],
    ['abcdef.toml', null],
    ['firstmod.json', 'first-mod'],
    ['sodi.json', null],
    ['misc/sodium.json', null],
  ])('%s → %s', (path, owner) => {
    const attached = matchConfigsToMods(mods, [{ path, content: '' }]);
    expect(owner === null ? attached.size : [...attached.keys()]).toEqual(owner === null ? 0 : [owner]);
  });
  it('keeps the files order per mod', () => {
    const configs = [{ path: 'sodium-b.json', content: '' }, { path: 'other.txt', content: '' }, { path: 'sodium-a.json', content: '' }];
    expect(matchConfigsToMods(mods, configs).get('sodium')!.map((c) => c.path)).toEqual(['sodium-b.json', 'sodium-a.json']);
  });
});

const mod = (name: string, compatible: boolean | null = true) => ({
  id: name.toLowerCase(),
  name,
  version: '1',
  file: `${name}.jar`,
  size: 1,
  audience: 'all' as const,
  compatible,
  minecraft: '1.21.1',
  updateChannel: null,
});
const view = (over: Partial<AdminModpack> = {}): AdminModpack => ({
  draft: { minecraftVersion: '1.21.1', mods: [mod('Sodium'), mod('Lithium')] },
  configs: [],
  dependencyIssues: [],
  release: null,
  beta: null,
  unpublished: { beta: true, release: true },
  versioning: {
    defaultBeta: true,
    defaultBump: 'minor',
    hasRelease: true,
    options: {
      patch: { beta: '1.0.1-beta.1', release: '1.0.1' },
      minor: { beta: '1.1.0-beta.1', release: '1.1.0' },
      major: { beta: '2.0.0-beta.1', release: '2.0.0' },
    },
  },
  ...over,
});

describe('publication', () => {
  it.each([
    [null, null, true, 'minor', '1.1.0-beta.1'],
    [false, null, false, 'minor', '1.1.0'],
    [null, 'major', true, 'major', '2.0.0-beta.1'],
    [false, 'patch', false, 'patch', '1.0.1'],
  ] as const)('choices %s/%s', (beta, bump, b, p, next) => {
    expect(publicationChoice(view(), beta, bump)).toEqual({ beta: b, bump: p, next });
  });
  it('falls back to beta, patch and no next version without versioning', () => {
    expect(publicationChoice(view({ versioning: null }), null, null)).toEqual({ beta: true, bump: 'patch', next: null });
    expect(publicationChoice(null, null, null)).toEqual({ beta: true, bump: 'patch', next: null });
  });
  it.each([
    [{ beta: true, release: true }, true, false, '● Modifications non publiées'],
    [{ beta: false, release: true }, true, true, '● Bêta pas encore publiée pour tous'],
    [{ beta: false, release: true }, false, false, '● Modifications non publiées'],
    [{ beta: false, release: false }, true, true, '● Brouillon identique'],
    [{ beta: true, release: false }, false, true, '● Brouillon identique'],
  ])('state %j beta=%s', (unpublished, beta, nothing, state) => {
    const v = view({ unpublished });
    expect(nothingToPublish(v, beta)).toBe(nothing);
    expect(publicationState(v, beta)).toBe(state);
  });
  it('has something to publish before any view', () => expect(nothingToPublish(null, true)).toBe(false));

  const issue = (dependency: string, kind = 'missing') => ({ mod: 'Iris', dependency, kind, found: '', range: '' });
  it.each([
    [{ draft: { minecraftVersion: null, mods: [mod('A', false)] }, dependencyIssues: [issue('x')] }, 'Choisissez une version de Minecraft.'],
    [{ draft: { minecraftVersion: '1.21.1', mods: [mod('A', false), mod('B'), mod('C', false)] }, dependencyIssues: [issue('x')] }, `Incompatible avec Minecraft 1.21.1 : ${iso('A')}, ${iso('C')}.`],
    [{ dependencyIssues: [issue('fabric-api'), issue('cloth-config', 'audience'), issue('fabric-api', 'version')] }, `Il manque des dépendances (${iso('fabric-api')}, ${iso('cloth-config')}) : Minecraft ne démarrerait pas.`],
    [{ draft: { minecraftVersion: '1.21.1', mods: [mod('A', null)] } }, null],
  ])('blocking message %#', (over, message) => expect(blockingMessage(view(over as Partial<AdminModpack>))).toBe(message));

  it.each([
    [true, "Publier la bêta 1.1.0-beta.1 (Minecraft 1.21.1, 2 mods) ? Seuls les hosts pourront l'installer."],
    [false, 'Publier la version 1.1.0-beta.1 pour tous (Minecraft 1.21.1, 2 mods) ? Chaque joueur mettra à jour son installation à son prochain lancement.'],
  ])('confirmation beta=%s', (beta, text) => expect(confirmationText(view(), beta, '1.1.0-beta.1')).toBe(text));

  it.each([
    [{ kind: 'missing', found: '', range: '' }, ' — ce mod est absent.'],
    [{ kind: 'missing', found: '', range: '>=0.100' }, ' (version >=0.100) — ce mod est absent.'],
    [{ kind: 'audience', found: '', range: '' }, ` — ce mod est dans un onglet plus restreint : déplacez-le vers un onglet que reçoivent aussi ceux qui ont ${iso('Iris')}.`],
    [{ kind: 'version', found: '0.90.0', range: '>=0.100' }, ` (version >=0.100) — version présente : ${iso('0.90.0')}.`],
  ])('dependency sentence %j', (over, rest) => {
    expect(dependencySentence({ mod: 'Iris', dependency: 'Sodium', ...over })).toEqual({ lead: `${iso('Iris')} a besoin de `, dependency: 'Sodium', rest });
  });

  it('offers the draft version first as a snapshot when the list lacks it', () => {
    const versions = [{ id: '1.21.1', type: 'release' }, { id: '24w14a', type: 'snapshot' }];
    expect(minecraftOptions(versions, '25w02a').map((o) => o.label)).toEqual(['Choisir une version…', '25w02a (snapshot)', '1.21.1', '24w14a (snapshot)']);
    expect(minecraftOptions(versions, '1.21.1').map((o) => o.value)).toEqual(['', '1.21.1', '24w14a']);
    expect(minecraftOptions([], null)).toEqual([{ value: '', label: 'Choisir une version…' }]);
  });
});

describe('servers', () => {
  const s = (id: number | undefined, name: string, address = 'play.orvelle.fr'): Server => ({
    ...(id === undefined ? {} : { id }),
    name,
    address,
    restricted: false,
    requiresLauncher: false,
  });
  const saved = [s(1, 'Production'), s(2, 'Événement'), s(3, 'Test')];
  it('compares as JSON text and checks completeness after trimming', () => {
    expect(serversChanged(saved, saved.map((x) => ({ ...x })))).toBe(false);
    expect(serversChanged(saved, moveServer(saved, 2, 0))).toBe(true);
    expect(serversComplete([...saved, s(undefined, '  ', 'a')])).toBe(false);
    expect(serversComplete([...saved, s(undefined, 'Nouveau', ' ')])).toBe(false);
    expect(serversComplete([])).toBe(true);
  });
  it('trims names and addresses and sends new servers without an id key', () => {
    const payload = serversPayload([s(1, '  Événement  ', ' a:25565 '), s(undefined, 'Neuf', 'b')]);
    expect(payload[0]).toEqual(s(1, 'Événement', 'a:25565'));
    expect('id' in payload[1]).toBe(false);
    expect(JSON.stringify(payload[1])).toBe('{"name":"Neuf","address":"b","restricted":false,"requiresLauncher":false}');
  });
  it.each([
    [0, 1, [2, 1, 3]],
    [1, 0, [2, 1, 3]],
    [2, 0, [3, 1, 2]],
    [0, 2, [2, 3, 1]],
    [1, 1, [1, 2, 3]],
    [0, 3, [1, 2, 3]],
  ])('move %i → %i', (from, to, ids) => expect(moveServer(saved, from, to).map((x) => x.id)).toEqual(ids));
  it('removes and keys rows', () => {
    expect(removeServer(saved, 1).map((x) => x.id)).toEqual([1, 3]);
    expect(rowKey(saved[0], 0)).toBe('1');
    expect(rowKey(s(undefined, ''), 4)).toBe('new-4');
  });
  it.each([
    [5, 0],
    [40, 1],
    [100, 2],
    [500, 2],
  ])('drag target at y=%i is row %i', (y, row) => expect(dragTarget([30, 60, 90], y)).toBe(row));
});

describe('resource pack', () => {
  it.each([
    ['auto', '', 'auto', 'typed', false],
    ['auto', '', 'manual', '', true],
    ['manual', 'http://a', 'manual', ' http://a ', false],
    ['manual', 'http://a', 'manual', 'http://b', true],
    ['manual', 'http://a', 'auto', 'http://a', true],
  ] as const)('%s %s → %s %s changed=%s', (sm, sa, m, a, changed) => expect(packChanged(sm, sa, m, a)).toBe(changed));
  it('trims the address and sends null for none', () => {
    expect(packPayload('manual', '  http://x:8080/p.zip ')).toEqual({ mode: 'manual', url: 'http://x:8080/p.zip' });
    expect(packPayload('auto', '   ')).toEqual({ mode: 'auto', url: null });
  });
});

describe('compressImage', () => {
  function tools(width: number, height: number, sizes: Record<number, number>, context = true) {
    const bitmap: Bitmap = { width, height, close: vi.fn() };
    const drawn: number[][] = [];
    const qualities: number[] = [];
    return {
      bitmap,
      drawn,
      qualities,
      tools: {
        decode: vi.fn(async () => bitmap),
        draw: (_b: Bitmap, w: number, h: number) => (drawn.push([w, h]), context ? { w, h } : null),
        encode: async (_s: unknown, q: number) => (qualities.push(q), new Uint8Array(sizes[q] ?? 2_000_000)),
      },
    };
  }
  const file = new Blob(['x']);
  it.each([
    ['first quality fits', { 0.86: 500_000 }, [0.86], 500_000],
    ['exactly one MiB fits', { 0.86: 1_048_577, 0.78: 1_048_576 }, [0.86, 0.78], 1_048_576],
    ['last quality wins', { 0.5: 900_000 }, [0.86, 0.78, 0.7, 0.6, 0.5], 900_000],
  ])('%s', async (_n, sizes, tried, length) => {
    const t = tools(4000, 3000, sizes);
    const bytes = await compressImage(file, t.tools);
    expect(bytes.length).toBe(length);
    expect(t.qualities).toEqual(tried);
    expect(t.drawn).toEqual([[1600, 1200]]);
    expect(t.bitmap.close).toHaveBeenCalledTimes(1);
  });
  it('refuses when no quality is small enough', async () => {
    const t = tools(1000, 5000, {});
    await expect(compressImage(file, t.tools)).rejects.toThrow(TOO_HEAVY);
    expect(t.drawn).toEqual([[1000, 5000]]);
    expect(t.bitmap.close).toHaveBeenCalledTimes(1);
  });
  it('fails without a drawing context', async () => {
    const t = tools(800, 600, {}, false);
    await expect(compressImage(file, t.tools)).rejects.toThrow(NO_CANVAS);
    expect(t.qualities).toEqual([]);
    expect(t.bitmap.close).toHaveBeenCalledTimes(1);
  });
  it('passes on the decoder failure', async () => {
    const t = tools(1, 1, {});
    t.tools.decode.mockRejectedValueOnce(new Error('The source image could not be decoded.'));
    await expect(compressImage(file, t.tools)).rejects.toThrow('The source image could not be decoded.');
  });
  it('rounds the scaled height', async () => {
    const t = tools(3333, 1001, { 0.86: 1 });
    await compressImage(file, t.tools);
    expect(t.drawn).toEqual([[1600, 481]]);
  });
});
