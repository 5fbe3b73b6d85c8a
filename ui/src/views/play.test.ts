// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeBridge, reject, removeFakeBridge, settle } from '../test/fakeBridge';
import { gameStore } from '../lib/stores/game';
import { logStore } from '../lib/stores/log';
import LogsView from './LogsView.svelte';
import PersonalModsCard from './PersonalModsCard.svelte';
import PlayPanel from './PlayPanel.svelte';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  gameStore.stop();
  gameStore.reset();
  logStore.stop();
  removeFakeBridge();
});

const PROFILE = { uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice' };
const status = (install: string, over: Record<string, unknown> = {}) => ({
  install, phase: 'idle', minecraftVersion: '1.21.1', revision: 7, installedRevision: install === 'not_installed' ? null : 7,
  version: '2.1', installedVersion: install === 'not_installed' ? null : '2.1', message: null, ...over,
});
const playButton = () => document.querySelector('.play-button') as HTMLButtonElement;

describe('PlayPanel', () => {
  const panel = (canPlay = true) => render(PlayPanel, { profile: PROFILE, canPlay, settingsCurrent: false, onSettings: vi.fn() });
  // Under reduced motion the bar jumps to its goal: no frames to wait for.
  const reducedMotion = () => vi.stubGlobal('matchMedia', (query: string) => ({ matches: query.includes('reduce') }));

  it('"Installer" prepares with the bar and folds the settings button, then reads "Jouer"', async () => {
    reducedMotion();
    const installing = deferred();
    const bridge = fakeBridge({ get_game_status: status('not_installed'), install_game: () => installing.promise });
    await gameStore.start();
    await gameStore.refresh();
    panel();
    await waitFor(() => expect(playButton().textContent).toContain('Installer'));
    expect(playButton().disabled).toBe(false);
    expect(screen.getByText('v2.1')).toBeTruthy();

    await fireEvent.click(playButton());
    expect(bridge.callsOf('install_game')).toEqual([{ name: 'install_game', args: { profile: PROFILE } }]);
    bridge.emit('game-progress', { label: 'Téléchargement des fichiers', percent: 40 });
    const bar = await screen.findByRole('progressbar', { name: 'Préparation du jeu' });
    await waitFor(() => expect(bar.getAttribute('aria-valuenow')).toBe('40'));
    expect(screen.getByText('Téléchargement des fichiers')).toBeTruthy();
    expect(playButton().disabled).toBe(true);
    expect(document.querySelector('.settings-button')!.getAttribute('aria-hidden')).toBe('true');

    bridge.answer({ get_game_status: status('ready') });
    bridge.emit('game-state', { phase: 'idle', exitCode: null, crashed: false });
    installing.resolve(null);
    await waitFor(() => expect(playButton().textContent).toContain('Jouer'));
    await waitFor(() => expect(playButton().disabled).toBe(false));
    expect(document.querySelector('.settings-button')!.getAttribute('aria-hidden')).toBeNull();
  });

  it('a failed launch shows its text with "Voir les logs"; a crash after a launch its code', async () => {
    reducedMotion();
    const bridge = fakeBridge({
      get_game_status: status('ready'),
      get_settings: { openLogsOnLaunch: false },
      launch_game: reject({ kind: 'java', message: 'Java est introuvable.' }),
    });
    const openLogs = vi.fn();
    gameStore.setOpenLogs(openLogs);
    await gameStore.start();
    await gameStore.refresh();
    panel();
    await waitFor(() => expect(playButton().textContent).toContain('Jouer'));
    await fireEvent.click(playButton());
    await screen.findByText(/Java est introuvable\./);
    bridge.emit('game-state', { phase: 'idle', exitCode: null, crashed: false });
    await fireEvent.click(screen.getByRole('button', { name: 'Voir les logs' }));
    expect(openLogs).toHaveBeenCalledOnce();

    bridge.answer({ launch_game: null });
    await waitFor(() => expect(playButton().disabled).toBe(false));
    await fireEvent.click(playButton());
    await waitFor(() => expect(bridge.callsOf('launch_game')).toHaveLength(2));
    bridge.emit('game-state', { phase: 'running' });
    await waitFor(() => expect(playButton().textContent).toContain('En cours…'));
    expect(screen.queryByText(/Java est introuvable/)).toBeNull();
    bridge.emit('game-state', { phase: 'idle', exitCode: 3, crashed: true });
    await screen.findByText(/Minecraft s'est arrêté de façon inattendue \(code 3\)\./);
  });

  it('disabled until a status is known, and without canPlay, which says why', async () => {
    fakeBridge({ get_game_status: status('ready') });
    const { rerender } = panel();
    expect(playButton().disabled).toBe(true);
    await gameStore.refresh();
    await waitFor(() => expect(playButton().disabled).toBe(false));
    expect(screen.queryByText('Réservé aux joueurs de la saison en cours.')).toBeNull();
    await rerender({ profile: PROFILE, canPlay: false, settingsCurrent: false, onSettings: vi.fn() });
    expect(playButton().disabled).toBe(true);
    expect(screen.getByText('Réservé aux joueurs de la saison en cours.')).toBeTruthy();
  });
});

const EVENT = [
  '<log4j:Event logger="net.minecraft.client.Minecraft" timestamp="1" level="ERROR" thread="Render thread">',
  '<log4j:Message><![CDATA[Rendu interrompu]]></log4j:Message>',
  '<log4j:Throwable><![CDATA[java.lang.IllegalStateException: x',
  '\tat a.B.c(B.java:1)',
  '\tat a.B.d(B.java:2)]]></log4j:Throwable>',
  '</log4j:Event>',
];

describe('LogsView', () => {
  const seeded = [
    { at: 1000, source: 'launcher', text: 'Téléchargement du modpack' },
    ...EVENT.map((text, i) => ({ at: 2000 + i, source: 'jeu', text })),
  ];

  it('one row per event, filters, copies all filtered, clears and opens the folder', async () => {
    const bridge = fakeBridge({ get_game_logs: seeded, clear_game_logs: null, open_game_folder: null });
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await logStore.start();
    const { container } = render(LogsView);
    const rows = () => [...container.querySelectorAll('.log-row')].map((r) => r.textContent ?? '');
    await waitFor(() => expect(rows()).toHaveLength(2));
    expect(rows()[1]).toMatch(/ERROR.*Minecraft Rendu interrompu/);
    expect(rows()[1]).toContain('java.lang.IllegalStateException: x · +2 lignes');

    await fireEvent.click(screen.getByRole('button', { name: 'Minecraft' }));
    await waitFor(() => expect(rows()).toHaveLength(1));
    await fireEvent.click(screen.getByRole('button', { name: 'Copier' }));
    await screen.findByRole('button', { name: 'Copié !' });
    const copied = (writeText.mock.calls[0] as unknown as [string])[0];
    expect(copied).toMatch(/^\[.+\] ERROR Minecraft: Rendu interrompu\njava\.lang\.IllegalStateException: x\n\tat a\.B\.c/);
    expect(copied).not.toContain('Téléchargement');

    bridge.emit('game-log', { at: 3000, source: 'jeu', text: 'x'.repeat(100_000) });
    await waitFor(() => expect(rows()).toHaveLength(2));

    await fireEvent.click(screen.getByRole('button', { name: 'Ouvrir le dossier des logs' }));
    expect(bridge.callsOf('open_game_folder')).toEqual([{ name: 'open_game_folder', args: { logs: true } }]);
    await fireEvent.click(screen.getByRole('button', { name: 'Effacer' }));
    await screen.findByText(/Rien pour l'instant\./);
    expect(bridge.names()).toContain('clear_game_logs');
  });
});

describe('LogsView with many records', () => {
  // jsdom lays nothing out: the list gets a view height, and rows count one line each.
  const VIEW_PX = 320;
  const sized = (value: (el: HTMLElement) => number) => function (this: HTMLElement) {
    return this.classList.contains('log-list') ? value(this) : 0;
  };

  it('draws only the rows in sight, at the end and scrolled to the top; copies every record', async () => {
    const many = Array.from({ length: 4000 }, (_, i) => ({ at: i, source: 'launcher', text: `ligne ${i}` }));
    const bridge = fakeBridge({ get_game_logs: many });
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(sized(() => VIEW_PX));
    vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(sized(() => 1000 * 16));
    await logStore.start();
    const { container } = render(LogsView);
    const drawn = () => [...container.querySelectorAll('.log-row')].map((r) => r.textContent ?? '');
    await waitFor(() => expect(drawn().at(-1)).toContain('ligne 3999'));
    expect(drawn().length).toBeLessThan(100);

    // New lines while following the end: still the end, still a window.
    for (let i = 4000; i < 4100; i++) bridge.emit('game-log', { at: i, source: 'launcher', text: `ligne ${i}` });
    await waitFor(() => expect(drawn().at(-1)).toContain('ligne 4099'));
    expect(drawn().length).toBeLessThan(100);

    const list = container.querySelector('.log-list') as HTMLElement;
    Object.defineProperty(list, 'scrollTop', { value: 0, configurable: true, writable: true });
    await fireEvent.scroll(list);
    // The view still shows the newest 1000 rows: its top is the 1000th from the end.
    await waitFor(() => expect(drawn()[0]).toContain('ligne 3100'));
    expect(drawn().length).toBeLessThan(100);
    expect(screen.getByRole('button', { name: 'Revenir à la fin' })).toBeTruthy();

    await fireEvent.click(screen.getByRole('button', { name: 'Copier' }));
    const copied = (writeText.mock.calls[0] as unknown as [string])[0].split('\n');
    expect([copied.length, copied[0], copied.at(-1)]).toEqual([4000, expect.stringContaining('ligne 100'), expect.stringContaining('ligne 4099')]);
  });
});

describe('PersonalModsCard', () => {
  const mod = (file: string, name: string, enabled = true) => ({ file, name, version: '1.0', size: 2048, enabled, issues: [] });
  const drop = (bridge: ReturnType<typeof fakeBridge>, paths: string[]) => {
    bridge.emit('shell://drag-enter', { paths, position: { x: 1, y: 1 } });
    bridge.emit('shell://drag-drop', { paths, position: { x: 1, y: 1 } });
  };

  it('a dropped jar is added and listed, then updates are checked silently', async () => {
    const bridge = fakeBridge({
      list_personal_mods: [],
      check_personal_mod_updates: [],
      add_personal_mods: { mods: [mod('minimap.jar', 'Mini Carte')], errors: ['ancien.jar : ce fichier n’est pas un mod Fabric.'], removed: [] },
    });
    render(PersonalModsCard, { locked: false, enabled: true });
    await screen.findByText('Aucun mod personnel.');
    await waitFor(() => expect(bridge.callsOf('check_personal_mod_updates')).toHaveLength(1));
    drop(bridge, ['/tmp/minimap.jar', '/tmp/ancien.jar']);
    await screen.findByText('Mini Carte');
    expect(screen.getByText('ancien.jar : ce fichier n’est pas un mod Fabric.')).toBeTruthy();
    expect(bridge.callsOf('add_personal_mods')).toEqual([{ name: 'add_personal_mods', args: { paths: ['/tmp/minimap.jar', '/tmp/ancien.jar'] } }]);
    await waitFor(() => expect(bridge.callsOf('check_personal_mod_updates')).toHaveLength(2));
    expect(screen.getByText('Mods personnels (1)')).toBeTruthy();
  });

  it('drops are ignored while locked; a failed action shows its text and keeps the list', async () => {
    const bridge = fakeBridge({
      list_personal_mods: [mod('minimap.jar', 'Mini Carte')],
      check_personal_mod_updates: [],
      add_personal_mods: { mods: [], errors: [], removed: [] },
      remove_personal_mod: reject({ kind: 'io', message: 'Fichier verrouillé.' }),
    });
    const { rerender } = render(PersonalModsCard, { locked: true, enabled: true });
    await screen.findByText('Mini Carte');
    drop(bridge, ['/tmp/x.jar']);
    await settle();
    expect(bridge.callsOf('add_personal_mods')).toHaveLength(0);
    expect((screen.getByRole('button', { name: 'Retirer Mini Carte' }) as HTMLButtonElement).disabled).toBe(true);

    await rerender({ locked: false, enabled: true });
    await fireEvent.click(screen.getByRole('button', { name: 'Retirer Mini Carte' }));
    await screen.findByText('Fichier verrouillé.');
    expect(screen.getByText('Mini Carte')).toBeTruthy();
  });
});
