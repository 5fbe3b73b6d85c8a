import { describe, expect, it } from 'vitest';
import { gigabytes, isDirty, modsUpdated, normalised, updateBadge, updatesFound, withRamMax, withRamMin, type Settings } from './settings';

// A name from outside as a sentence shows it: set apart between FSI and PDI.
const iso = (name: string) => `\u2068${name}\u2069`;

const base: Settings = {
  ramMinMb: 3072, ramMaxMb: 4096, jvmArgs: '', javaPath: null, fullscreen: false, windowWidth: 1600, windowHeight: 900,
  autoConnect: true, minimizeWhilePlaying: false, openLogsOnLaunch: false, gameDir: null, betaChannel: false,
  personalModsEnabled: true, staffRank: null, importOffered: true,
};

describe('settings', () => {
  it.each([[4096, '4 Go'], [1536, '1,5 Go'], [512, '0,5 Go'], [16384, '16 Go'], [2560, '2,5 Go']])('%i MB → %s', (mb, text) =>
    expect(gigabytes(mb)).toBe(text));
  it('sliders are coupled both ways', () => {
    expect(withRamMax(base, 2048)).toMatchObject({ ramMaxMb: 2048, ramMinMb: 2048 });
    expect(withRamMin(base, 8192)).toMatchObject({ ramMaxMb: 8192, ramMinMb: 8192 });
    expect(withRamMax(base, 8192)).toMatchObject({ ramMaxMb: 8192, ramMinMb: 3072 });
  });
  it.each([
    [{ windowWidth: '' }, { windowWidth: 1280 }],
    [{ windowWidth: 0, windowHeight: null }, { windowWidth: 1280, windowHeight: 720 }],
    [{ windowWidth: '1920' }, { windowWidth: 1920 }],
    [{ javaPath: '   ' }, { javaPath: null }],
    [{ javaPath: ' /usr/bin/java ', gameDir: '' }, { javaPath: '/usr/bin/java', gameDir: null }],
  ])('saving %j', (change, want) => expect(normalised({ ...base, ...change } as Settings)).toMatchObject(want));
  it('keeps the fields it does not edit', () => expect(normalised(base)).toMatchObject({ staffRank: null, importOffered: true }));
  it('dirty when the JSON text differs', () => {
    expect(isDirty(base, { ...base })).toBe(false);
    expect(isDirty(base, { ...base, personalModsEnabled: false })).toBe(true);
    expect(isDirty(null, base)).toBe(false);
  });
});

describe('personal mods texts', () => {
  it.each([[0, 'Tous les mods sont à jour.'], [1, '1 mise à jour disponible.'], [3, '3 mises à jour disponibles.']])('%i', (n, text) =>
    expect(updatesFound(n)).toBe(text));
  it('updated names', () => {
    expect(modsUpdated([])).toBeNull();
    expect(modsUpdated(['Sodium', 'Iris'])).toBe(`2 mods mis à jour : ${iso('Sodium')}, ${iso('Iris')}.`);
  });
  it.each([
    [{ status: 'update', latest: { version: '0.6', type: 'beta', minecraft: ['1.21.1', '1.21'] } }, 'Mise à jour 0.6 (beta)', 'Minecraft 1.21.1, 1.21'],
    [{ status: 'update', latest: { version: '0.6', type: 'release', minecraft: ['1.21.1'] } }, 'Mise à jour 0.6', 'Minecraft 1.21.1'],
    [{ status: 'not-yet', latest: { version: '0.7', type: 'release', minecraft: ['1.22'] } }, 'Mise à jour pas encore pour ce Minecraft', 'Version 0.7 : Minecraft 1.22'],
    [{ status: 'none' }, 'Rien sur Modrinth pour ce Minecraft', undefined],
    [{ status: 'up-to-date' }, 'À jour', undefined],
    [{ status: 'unknown' }, 'Hors Modrinth', "Ce jar n'est pas sur Modrinth : impossible de vérifier."],
  ])('badge %#', (info, label, title) => {
    const b = updateBadge({ file: 'a.jar', ...info })!;
    expect([b.label, b.title]).toEqual([label, title]);
  });
  it('no information, no badge', () => expect(updateBadge(undefined)).toBeNull());
});
