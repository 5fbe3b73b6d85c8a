// Names from outside inside the interface's plain-text sentences (notifications, messages) are
// set apart between FSI and PDI: a right-to-left override in one reorders nothing around it.
import { get } from 'svelte/store';
import { afterEach, describe, expect, it } from 'vitest';
import { blockingMessage, dependencySentence, type AdminModpack } from './lib/admin/publication';
import { isolate } from './lib/isolate';
import { modsUpdated } from './lib/settings/settings';
import { announceRemovedMods, clearToasts, toastList } from './lib/stores/toasts';

const FSI = '\u2068';
const PDI = '\u2069';
// A name that would mirror what follows it if it were not set apart.
const MIRRORING = '\u202Egpj.exe';
const SET_APART = `${FSI}${MIRRORING}${PDI}`;

afterEach(clearToasts);

const view = (over: Partial<AdminModpack['draft']>, issues: AdminModpack['dependencyIssues'] = []) =>
  ({ draft: { minecraftVersion: '1.21.1', mods: [], ...over }, dependencyIssues: issues }) as unknown as AdminModpack;
const mod = { id: 'x', name: MIRRORING, version: '1', file: 'x.jar', size: 1, audience: 'all', compatible: false, minecraft: '', updateChannel: null };

describe('names set apart in sentences', () => {
  it.each([
    ['personal mods already in the modpack', () => (announceRemovedMods([MIRRORING]), get(toastList).at(-1)?.message), `${SET_APART} existe déjà dans le modpack, il est retiré de vos mods personnels.`],
    ['personal mods updated', () => modsUpdated([MIRRORING, 'Iris']), `2 mods mis à jour : ${SET_APART}, ${FSI}Iris${PDI}.`],
    ['an incompatible mod', () => blockingMessage(view({ mods: [mod] as never })), `Incompatible avec Minecraft 1.21.1 : ${SET_APART}.`],
    ['a missing dependency', () => blockingMessage(view({}, [{ mod: 'A', dependency: MIRRORING, kind: 'missing', found: '', range: '' }])), `Il manque des dépendances (${SET_APART}) : Minecraft ne démarrerait pas.`],
    ['the mod that needs a dependency', () => dependencySentence({ mod: MIRRORING, dependency: 'B', kind: 'missing', found: '', range: '' }).lead, `${SET_APART} a besoin de `],
    ['the version found of a dependency', () => dependencySentence({ mod: 'A', dependency: 'B', kind: 'version', found: MIRRORING, range: '' }).rest, ` — version présente : ${SET_APART}.`],
  ])('%s', (_, sentence, expected) => expect(sentence()).toBe(expected));

  it('drops the isolate marks a name holds, so that none closes its isolate early', () => {
    expect(isolate(`a${PDI}\u202Eb\u2066\u2067${FSI}`)).toBe(`${FSI}a\u202Eb${PDI}`);
  });
});
