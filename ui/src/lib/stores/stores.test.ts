import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeBridge, reject, removeFakeBridge, settle } from '../../test/fakeBridge';
import { createGameStore, type GameStatus } from './game';
import { createLogStore } from './log';
import { clearToasts, dismissToast, pushToast, toastList, toastPlacements, announceRemovedMods } from './toasts';
import { CHECK_EVERY_MS, createUpdateStore, progressPercent } from './update';

// A name from outside as a sentence shows it: set apart between FSI and PDI.
const iso = (name: string) => `\u2068${name}\u2069`;

afterEach(() => {
  removeFakeBridge();
  clearToasts();
  vi.useRealTimers();
});

const status = (install: string, phase = 'idle'): GameStatus => ({
  install,
  phase: phase as GameStatus['phase'],
  minecraftVersion: '1.21.1',
  revision: 3,
  installedRevision: 3,
  version: '1.4.0',
  installedVersion: '1.4.0',
  message: null,
});
const alice = { uuid: 'u1', username: 'Alice' };

describe('gameStore', () => {
  it('follows the game events and never moves back to idle on a status', async () => {
    const bridge = fakeBridge({ get_game_status: status('ready', 'running') });
    const game = createGameStore();
    await game.start();
    bridge.emit('game-state', { phase: 'running', crashed: false, exitCode: null });
    bridge.emit('game-progress', { label: 'Assets', percent: 40 });
    expect(get(game).progress).toEqual({ label: 'Assets', percent: 40 });
    bridge.answer({ get_game_status: status('ready', 'idle') });
    await game.refresh();
    expect(get(game).phase).toBe('running');
    bridge.emit('personal-mods-crash', [{ file: 'a.jar', name: 'A' }]);
    bridge.emit('game-state', { phase: 'idle', crashed: true, exitCode: 1 });
    expect(get(game)).toMatchObject({ phase: 'idle', progress: null, crash: { code: 1 }, personalCrash: [{ file: 'a.jar', name: 'A' }] });
    bridge.emit('personal-mods-removed', ['Sodium']);
    expect(get(toastList).at(-1)?.message).toBe(`${iso('Sodium')} existe déjà dans le modpack, il est retiré de vos mods personnels.`);
    game.stop();
    expect(bridge.listeners('game-state')).toBe(0);
  });

  it.each([
    ['foreground rejection shows unavailable', false, status('ready'), reject({ kind: 'network', message: 'Hors ligne.' }), 'unavailable', 'Hors ligne.'],
    ['foreground bare string', false, null, reject('Command get_game_status not found'), 'unavailable', 'Une erreur inattendue est survenue.'],
    ['background rejection keeps the known status', true, status('ready'), reject({ kind: 'network', message: 'x' }), 'ready', null],
    ['background unavailable keeps the known status', true, status('ready'), status('unavailable'), 'ready', null],
    ['background without a known status counts as foreground', true, null, reject({ kind: 'n', message: 'Non.' }), 'unavailable', 'Non.'],
    ['background over unavailable takes the answer', true, status('unavailable'), status('not_installed'), 'not_installed', null],
  ])('%s', async (_n, background, known, answer, install, message) => {
    const bridge = fakeBridge({ get_game_status: known });
    const game = createGameStore();
    if (known) await game.refresh();
    bridge.answer({ get_game_status: answer });
    await game.refresh({ background });
    expect(get(game).status?.install).toBe(install);
    expect(get(game).status?.message).toBe(message);
  });

  it('runs one operation at a time and reports its failure with the fallback', async () => {
    const launch = deferred();
    const bridge = fakeBridge({
      get_settings: { openLogsOnLaunch: true },
      launch_game: () => launch.promise,
      get_game_status: status('ready'),
      install_game: reject('boom'),
    });
    const game = createGameStore();
    await game.start();
    const openLogs = vi.fn();
    game.setOpenLogs(openLogs);
    const playing = game.play(alice);
    await settle();
    expect(get(game)).toMatchObject({ phase: 'preparing', progress: { label: 'Préparation', percent: null } });
    await game.install(alice);
    expect(bridge.callsOf('install_game')).toHaveLength(0);
    launch.reject({ kind: 'operation_failed', message: 'Java introuvable.' });
    await playing;
    expect(openLogs).toHaveBeenCalledOnce();
    expect(bridge.callsOf('launch_game')[0].args).toEqual({ profile: alice });
    expect(get(game).error).toBe('Java introuvable.');
    bridge.emit('game-state', { phase: 'idle' });
    await game.install(alice);
    expect(get(game).error).toBe('L\'installation a échoué.');
  });

  it('reset keeps the phase', async () => {
    fakeBridge({ get_game_status: status('ready', 'running') });
    const game = createGameStore();
    await game.refresh();
    game.reset();
    expect(get(game)).toMatchObject({ status: null, phase: 'running', error: null });
  });
});

describe('logStore', () => {
  it('subscribes only once the stored lines are in, and keeps the newest 4000', async () => {
    const logs = deferred();
    const bridge = fakeBridge({ get_game_logs: () => logs.promise, clear_game_logs: reject('x') });
    const log = createLogStore();
    const started = log.start();
    await settle();
    expect(bridge.listeners('game-log')).toBe(0);
    logs.resolve(Array.from({ length: 3999 }, (_, i) => ({ at: i, source: 'jeu', text: `l${i}` })));
    await started;
    bridge.emit('game-log', { at: 5000, source: 'launcher', text: 'a' });
    bridge.emit('game-log', { at: 5001, source: 'launcher', text: 'b' });
    const lines = get(log);
    expect(lines).toHaveLength(4000);
    expect(lines[0].text).toBe('l1');
    expect(lines.at(-1)!.text).toBe('b');
    log.clear();
    expect(get(log)).toEqual([]);
    log.stop();
    expect(bridge.listeners('game-log')).toBe(0);
  });

  it('a rejected or null answer gives an empty list', async () => {
    fakeBridge({ get_game_logs: null });
    const log = createLogStore();
    await log.start();
    expect(get(log)).toEqual([]);
    log.stop();
  });
});

describe('updateStore', () => {
  const offer = { version: '1.13.0', notes: 'a\nb', blocked: null };

  it('checks at start and every 30 minutes, never while installing', async () => {
    vi.useFakeTimers();
    const install = deferred();
    const bridge = fakeBridge({
      last_update_failure: reject('Command last_update_failure not found'),
      check_launcher_update: offer,
      install_launcher_update: () => install.promise,
    });
    const update = createUpdateStore();
    await update.start();
    expect(get(update)).toMatchObject({ available: offer, failure: null });
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(bridge.callsOf('check_launcher_update')).toHaveLength(2);
    void update.install();
    bridge.emit('launcher-update-progress', { downloaded: 50, total: 200 });
    expect(get(update).percent).toBe(25);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(bridge.callsOf('check_launcher_update')).toHaveLength(2);
    install.resolve(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(get(update).installing).toBe(true);
    update.stop();
  });

  it('a failed check keeps the offer and tells a manual caller', async () => {
    const bridge = fakeBridge({ check_launcher_update: offer });
    const update = createUpdateStore();
    expect(await update.check()).toEqual({ failed: false });
    bridge.answer({ check_launcher_update: reject({ kind: 'network', message: 'Hors ligne.' }) });
    expect(await update.check()).toEqual({ failed: true, error: { kind: 'network', message: 'Hors ligne.' } });
    expect(get(update).available).toEqual(offer);
  });

  it('a failed installation offers the installer; a failure report is forgotten at once', async () => {
    const bridge = fakeBridge({
      install_launcher_update: reject({ kind: 'operation_failed', message: 'Archive refusée.' }),
      open_launcher_installer: reject('nope'),
      dismiss_update_failure: reject('nope'),
      last_update_failure: { from: '1.12.3', to: '1.13.0' },
      check_launcher_update: null,
    });
    const update = createUpdateStore();
    await update.start();
    update.stop();
    expect(get(update).failure).toEqual({ from: '1.12.3', to: '1.13.0' });
    update.dismissFailure();
    expect(get(update).failure).toBeNull();
    await update.install();
    expect(get(update)).toMatchObject({ installing: false, installFailed: true, error: 'Archive refusée.' });
    await update.openInstaller();
    expect(get(update)).toMatchObject({ installFailed: false, error: 'Une erreur inattendue est survenue.' });
    await settle();
    expect(bridge.names()).toContain('dismiss_update_failure');
  });

  it.each([
    [{ downloaded: 10, total: 0 }, null],
    [{ downloaded: 300, total: 200 }, 100],
    [{ downloaded: 1, total: 4 }, 25],
    [null, null],
  ])('progress %j', (payload, percent) => expect(progressPercent(payload)).toBe(percent));
});

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());

  it('keeps five: a sixth drops the oldest with its timer', () => {
    const ids = Array.from({ length: 6 }, (_, i) => pushToast(`t${i}`));
    expect(get(toastList).map((t) => t.message)).toEqual(['t1', 't2', 't3', 't4', 't5']);
    expect(get(toastList)[0]).toMatchObject({ tone: 'success', duration: 5000 });
    expect(vi.getTimerCount()).toBe(5);
    dismissToast(ids[3]);
    expect(vi.getTimerCount()).toBe(4);
    vi.advanceTimersByTime(5000);
    expect(get(toastList)).toEqual([]);
  });

  it('announces removed mods', () => {
    announceRemovedMods([]);
    announceRemovedMods(['A', 'B']);
    expect(get(toastList)).toEqual([
      expect.objectContaining({ message: `${iso('A')}, ${iso('B')} existent déjà dans le modpack, ils sont retirés de vos mods personnels.`, tone: 'neutral', duration: 8000 }),
    ]);
  });

  it.each([
    ['collapsed', [50, 50, 50, 50, 50], false, [[-30, 0.85, true], [-30, 0.85, false], [-20, 0.9, false], [-10, 0.95, false], [0, 1, false]]],
    ['expanded', [40, null, 30], true, [[-(60 + 10 + 30 + 10), 1, false], [-(30 + 10), 1, false], [0, 1, false]]],
  ])('placements %s', (_n, heights, expanded, expected) => {
    const placed = toastPlacements(heights as (number | null)[], expanded as boolean).map((p) => [p.y, Number(p.scale.toFixed(2)), p.hidden]);
    expect(placed).toEqual(expected);
  });
});
