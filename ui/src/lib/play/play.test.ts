import { describe, expect, it } from 'vitest';
import type { GameStatus } from '../stores/game';
import { copyText, crashTexts, gameLevel, groupLogLines, rowOffsets, rowTone, rowWindow, traceSummary, visibleRows, type LogRow } from './logs';
import { initialProgress, messageLine, playDisabled, playLabel, retarget, step, versionLine, type Progress } from './play';

const status = (over: Partial<GameStatus>): GameStatus => ({
  install: 'ready', phase: 'idle', minecraftVersion: '1.21.1', revision: 12, installedRevision: 12,
  version: null, installedVersion: null, message: null, ...over,
});

describe('play button', () => {
  it.each([
    [null, 'idle', 'Jouer'], ['ready', 'running', 'En cours…'], ['not_installed', 'idle', 'Installer'],
    ['update_available', 'idle', 'Mettre à jour'], ['unavailable', 'idle', 'Indisponible'], ['weird', 'idle', 'Jouer'],
  ])('%s in %s → %s', (install, phase, label) => expect(playLabel(install, phase)).toBe(label));

  it.each([
    ['ready, idle, may play', status({}), 'idle', true, false, false],
    ['no status yet', null, 'idle', true, false, true],
    ['not allowed', status({}), 'idle', false, false, true],
    ['preparing', status({}), 'preparing', true, false, true],
    ['finishing', status({}), 'idle', true, true, true],
    ['unavailable', status({ install: 'unavailable' }), 'idle', true, false, true],
  ] as const)('%s', (_, st, phase, canPlay, finishing, disabled) =>
    expect(playDisabled({ status: st, phase }, canPlay, finishing)).toBe(disabled));

  it.each([
    [status({ version: '1.4.0', installedVersion: '1.4.0' }), 'v1.4.0'],
    [status({ version: null, installedRevision: null }), 'n°12'],
    [status({ install: 'update_available', version: '1.5.0', revision: 13, installedVersion: '1.4.0', installedRevision: 12 }), 'v1.4.0 → v1.5.0'],
    [status({ revision: null }), null],
  ])('version line %#', (st, line) => expect(versionLine(st)).toBe(line));

  it.each([
    [{ error: 'Disque plein.', crash: null }, true, 'Disque plein.'],
    [{ error: null, crash: { code: 1 } }, true, "Minecraft s'est arrêté de façon inattendue (code 1). "],
    [{ error: null, crash: { code: null } }, true, "Minecraft s'est arrêté de façon inattendue. "],
    [{ error: null, crash: null }, false, 'Réservé aux joueurs de la saison en cours.'],
    [{ error: null, crash: null, status: status({ install: 'unavailable', message: 'Hors ligne' }) }, true, 'Hors ligne'],
    [{ error: null, crash: null }, true, null],
  ])('message line %#', (s, canPlay, text) =>
    expect(messageLine({ status: null, ...s }, canPlay)?.text ?? null).toBe(text));
});

describe('progress display', () => {
  const at = (shown: number, finishing = false): Progress => ({ ...initialProgress, shown, finishing });
  const run = (p: Progress, frames: number, dt = 16) => { let q: Progress = p; for (let i = 0; i < frames; i++) q = step(q, dt); return q; };
  it('follows the store, never back', () => {
    let p = retarget(initialProgress, { phase: 'preparing', progress: { label: 'x', percent: 40 }, error: null, crash: null }, false);
    expect(p.goal).toBe(40);
    p = run(p, 200);
    expect(p.shown).toBe(40);
    p = retarget(p, { phase: 'preparing', progress: { label: 'x', percent: 20 }, error: null, crash: null }, false);
    expect([p.shown, p.goal]).toEqual([40, null]);
  });
  it('τ 450 ms: a 450 ms frame covers 63 % of the gap', () => {
    const p = retarget(initialProgress, { phase: 'preparing', progress: { label: 'x', percent: 100 }, error: null, crash: null }, false);
    expect(step(p, 450).shown).toBeCloseTo(63.2, 1);
  });
  it('runs to 100 with the finishing flag when the preparation ends', () => {
    const p = retarget(at(60), { phase: 'running', progress: { label: 'x', percent: 60 }, error: null, crash: null }, false);
    expect([p.goal, p.finishing, p.final]).toEqual([100, true, true]);
    expect(step(p, 200).shown).toBeCloseTo(60 + 40 * (1 - Math.exp(-1)), 3);
    const done = step({ ...p, shown: 99.97 }, 16);
    expect([done.shown, done.done]).toEqual([100, true]);
  });
  it.each([
    ['a failure', { phase: 'idle', progress: null, error: 'x', crash: null }],
    ['a crash', { phase: 'idle', progress: null, error: null, crash: { code: 1 } }],
    ['a running game found at start', { phase: 'running', progress: null, error: null, crash: null }],
  ] as const)('gone at once on %s', (_, s) => expect(retarget(at(50, true), s, false)).toEqual(initialProgress));
  it('jumps under reduced motion', () => {
    const p = retarget(at(10), { phase: 'preparing', progress: { label: 'x', percent: 70 }, error: null, crash: null }, true);
    expect([p.shown, p.finishing, p.goal]).toEqual([70, false, null]);
  });
});

const jeu = (text: string, at = 1) => ({ at, source: 'jeu', text });
const EVENT = [
  '<log4j:Event logger="net.minecraft.client.Minecraft" timestamp="1" level="ERROR" thread="Render thread">',
  '  <log4j:Message><![CDATA[  Crash du rendu  ]]></log4j:Message>',
  '  <log4j:Throwable><![CDATA[java.lang.IllegalStateException: boom',
  '\tat a.b.C.d(C.java:1)',
  '\tat a.b.C.e(C.java:2)]]></log4j:Throwable>',
  '</log4j:Event>',
];

describe('log rows', () => {
  it('joins a log4j event into one row', () => {
    const rows = groupLogLines([{ at: 0, source: 'launcher', text: 'Téléchargement' }, ...EVENT.map((t, i) => jeu(t, 10 + i))]);
    expect(rows).toHaveLength(2);
    expect(rows[1]).toEqual({
      at: 10, source: 'jeu', level: 'ERROR', origin: 'Minecraft', message: 'Crash du rendu',
      trace: 'java.lang.IllegalStateException: boom\n\tat a.b.C.d(C.java:1)\n\tat a.b.C.e(C.java:2)',
    });
    expect(traceSummary(rows[1].trace)).toBe('java.lang.IllegalStateException: boom · +2 lignes');
  });
  it('drops a lone closing line; an unclosed event stays as plain rows', () => {
    expect(groupLogLines([jeu('</log4j:Event>'), jeu('bonjour')]).map((r) => r.message)).toEqual(['bonjour']);
    const rows = groupLogLines(EVENT.slice(0, 3).map((t) => jeu(t)));
    expect(rows).toHaveLength(3);
    expect(rows.every((r) => r.origin === '' && r.trace === '')).toBe(true);
  });
  it.each([
    ['[12:00:01] [Render thread/WARN]: Slow', 'WARN'],
    ['3 ERRORS found', ''],
    ['FATAL: out of memory', 'ERROR'],
    ['[main/ERROR] no', 'ERROR'],
    ['WARNING only', ''],
  ])('level of %s', (text, level) => expect(gameLevel(text)).toBe(level));
  it.each([
    [{ source: 'launcher', level: '', message: 'Erreur réseau' }, 'danger'],
    [{ source: 'launcher', level: '', message: 'Installation' }, 'blue'],
    [{ source: 'jeu', level: 'FATAL', message: '' }, 'danger'],
    [{ source: 'jeu', level: 'WARN', message: '' }, 'gold'],
    [{ source: 'jeu', level: 'INFO', message: '' }, 'text'],
  ])('tone %#', (r, tone) => expect(rowTone({ at: 0, origin: '', trace: '', ...r })).toBe(tone));
  it('copy text', () => {
    const time = () => '14 h 05 min 09 s';
    expect(copyText({ at: 0, source: 'jeu', level: 'WARN', origin: 'Mixin', message: 'x', trace: 't1\nt2' }, time)).toBe('[14 h 05 min 09 s] WARN Mixin: x\nt1\nt2');
    expect(copyText({ at: 0, source: 'launcher', level: '', origin: '', message: 'Prêt', trace: '' }, time)).toBe('[14 h 05 min 09 s] Prêt');
  });
  it('groups the last 3000 records and shows the last 1000; a huge line stays one row', () => {
    const records = Array.from({ length: 4000 }, (_, i) => jeu(`ligne ${i}`, i));
    const rows = visibleRows(records);
    expect([rows.length, rows[0].message, rows[999].message]).toEqual([1000, 'ligne 3000', 'ligne 3999']);
    expect(groupLogLines([jeu('x'.repeat(100_000))])).toHaveLength(1);
  });
});

describe('rows in sight', () => {
  // Ten rows of 10 px, the fourth 50 px tall once measured: tops 0, 10, 20, 30, 80, 90, …, 130.
  const rows: LogRow[] = Array.from({ length: 10 }, (_, i) => ({ at: i, source: 'launcher', level: '', origin: '', message: `l${i}`, trace: '' }));
  const heights = new WeakMap([[rows[3], 50]]);
  const tops = rowOffsets(rows, heights, 10);
  it('offsets count measured heights and the guess for the others', () =>
    expect(tops).toEqual([0, 10, 20, 30, 80, 90, 100, 110, 120, 130, 140]));
  it.each([
    ['the top', 0, 25, 0, [0, 3]],
    ['inside the tall row', 40, 20, 0, [3, 4]],
    ['a row boundary', 80, 10, 0, [4, 6]],
    ['the end', 120, 20, 0, [8, 10]],
    ['with a margin', 85, 10, 15, [3, 8]],
    ['past the end', 500, 20, 0, [10, 10]],
    ['an empty view at the top', 0, 0, 0, [0, 1]],
  ])('%s', (_, top, height, margin, window) => expect(rowWindow(tops, top, height, margin)).toEqual(window));
  it('no rows, no window', () => expect(rowWindow([0], 0, 100, 50)).toEqual([0, 0]));
});

describe('crash dialog texts', () => {
  it.each([
    [['Sodium'], 'ce mod personnel', 'Désactivez-le puis relancez le jeu.', 'Désactiver', 'Mods désactivés.'],
    [['Sodium', 'Iris'], 'ces mods personnels', 'Désactivez-les puis relancez le jeu.', 'Désactiver', 'Mods désactivés.'],
  ])('%j', (names, who, second, action, done) => {
    const t = crashTexts(names);
    expect(t.body).toEqual([`Le journal du jeu cite ${who} : `, second]);
    expect([t.action, t.done]).toEqual([action, done]);
  });
  it('an empty list offers to disable them all', () => {
    expect(crashTexts([])).toMatchObject({ action: 'Tout désactiver', done: 'Mods personnels désactivés.' });
  });
});
