import { get } from 'svelte/store';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeBridge, reject, removeFakeBridge, settle, type Answer } from '../../test/fakeBridge';
import { createGameStore } from '../stores/game';
import { createLogStore } from '../stores/log';
import { clearToasts, toastList } from '../stores/toasts';
import { createUpdateStore } from '../stores/update';
import { canPlay, editorFrom, articleFrom, type View } from './access';
import { createController } from './controller';
import { createSummaries, globalModsText, personalModsText } from './summaries';

const alice = { uuid: 'u-alice', username: 'Alice' };
const bob = { uuid: 'u-bob', username: 'Bob' };

// A signed-in world where every load command answers.
function world(extra: Record<string, Answer> = {}) {
  return fakeBridge({
    restore_session: alice,
    get_game_logs: [],
    last_update_failure: null,
    check_launcher_update: null,
    get_orvelle_profile: { rank: null, panelAccess: false, inActiveSeason: true, seasons: [], stats: {} },
    set_staff_rank: null,
    get_latest_winners: [],
    get_feed: [{ slug: 'a' }],
    get_article_drafts: [],
    admin_get_modpack: reject({ kind: 'operation_failed', message: 'Accès refusé.' }),
    get_game_status: { install: 'ready', phase: 'idle' },
    import_prompt_needed: false,
    logout: null,
    get_articles: [],
    ...extra,
  });
}

function controller(focus = new EventTarget(), summaries = createSummaries()) {
  const scrollToTop = vi.fn();
  const consoleError = vi.fn();
  const app = createController({
    game: createGameStore(),
    log: createLogStore(),
    update: createUpdateStore(),
    summaries,
    focusTarget: focus,
    scrollToTop,
    console: { error: consoleError },
  });
  return { app, focus, scrollToTop, consoleError };
}

afterEach(() => {
  removeFakeBridge();
  clearToasts();
  vi.useRealTimers();
});

describe('start and sign-in', () => {
  it('starts in order and signs the stored account in', async () => {
    const bridge = world({ import_prompt_needed: true });
    const { app } = controller();
    await app.start();
    await settle();
    const names = bridge.names();
    expect(names.indexOf('get_game_logs')).toBeLessThan(names.indexOf('restore_session'));
    expect(get(app).auth).toEqual({ status: 'logged_in', profile: alice });
    expect(get(app)).toMatchObject({ feed: [{ slug: 'a' }], winners: [], importPrompt: true, staffProbe: false });
    expect(bridge.callsOf('get_orvelle_profile')[0].args).toEqual({ uuid: alice.uuid });
    expect(bridge.callsOf('set_staff_rank')[0].args).toEqual({ staff: false });
    app.stop();
  });

  it.each([
    ['no stored account', null, { status: 'logged_out' }],
    ['a bare string', reject('Command restore_session not found'), { status: 'error', error: { kind: 'microsoft_auth_failed', message: 'Une erreur inattendue est survenue.' } }],
    ['a refresh failure', reject({ kind: 'refresh_failed', message: 'Session expirée. Reconnectez-vous.' }), { status: 'error', error: { kind: 'refresh_failed', message: 'Session expirée. Reconnectez-vous.' } }],
  ])('restore with %s', async (_n, answer, auth) => {
    world({ restore_session: answer });
    const { app } = controller();
    await app.restore();
    expect(get(app).auth).toEqual(auth);
  });

  it('a cancelled sign-in returns silently; a failed one is retried by the sign-in', async () => {
    const bridge = world({ restore_session: null, login: reject({ kind: 'cancelled', message: 'Annulé.' }) });
    const { app } = controller();
    await app.restore();
    await app.login();
    expect(get(app).auth).toEqual({ status: 'logged_out' });
    bridge.answer({ login: reject({ kind: 'xsts_failed', message: 'XSTS refusé. Réessayez.' }) });
    await app.login();
    expect(get(app)).toMatchObject({ auth: { status: 'error' }, retry: 'login' });
    bridge.answer({ login: alice });
    await app.retry();
    expect(get(app).auth).toEqual({ status: 'logged_in', profile: alice });
    expect(bridge.callsOf('restore_session')).toHaveLength(1);
  });

  it('holds the sign-in progress from the events', async () => {
    const bridge = world({ restore_session: null });
    const { app } = controller();
    await app.start();
    bridge.emit('auth-progress', { label: 'Xbox Live', completed: 2, total: 5 });
    expect(get(app).progress).toEqual({ label: 'Xbox Live', completed: 2, total: 5 });
    app.stop();
    expect(bridge.listeners('auth-progress')).toBe(0);
  });
});

describe('load, accounts and sign-out', () => {
  it('applies answers as they come and marks each failure', async () => {
    const feed = deferred();
    world({
      get_feed: () => feed.promise,
      get_latest_winners: reject('x'),
      get_orvelle_profile: null,
      get_article_drafts: reject('x'),
      import_prompt_needed: reject('x'),
    });
    const { app } = controller();
    await app.restore();
    await settle();
    expect(get(app)).toMatchObject({ winnersFailed: true, profileFailed: true, drafts: [], feed: null, importPrompt: false });
    expect(canPlay(get(app).community, get(app).profileFailed)).toBe(true);
    feed.reject({ kind: 'network', message: 'x' });
    await settle();
    expect(get(app).feedFailed).toBe(true);
  });

  it('switches accounts behind the switching flag; failures go to the console only', async () => {
    const switched = deferred();
    const bridge = world({ switch_account: () => switched.promise, login: reject({ kind: 'network', message: 'Hors ligne.' }) });
    const { app, consoleError } = controller();
    await app.restore();
    const switching = app.switchAccount(bob.uuid);
    expect(get(app).switching).toBe(true);
    await app.addAccount();
    expect(bridge.callsOf('login')).toHaveLength(0);
    switched.resolve(bob);
    await switching;
    expect(get(app)).toMatchObject({ switching: false, auth: { status: 'logged_in', profile: bob } });
    expect(bridge.callsOf('get_orvelle_profile').at(-1)!.args).toEqual({ uuid: bob.uuid });
    await app.addAccount();
    expect(consoleError).toHaveBeenCalledWith('[compte]', 'Hors ligne.');
    expect(get(app).auth).toEqual({ status: 'logged_in', profile: bob });
  });

  it('signs out, resets, and signs the remaining account in through the restore', async () => {
    const bridge = world();
    const { app } = controller();
    await app.restore();
    await app.whenLoaded();
    app.showJourney();
    bridge.answer({ restore_session: bob });
    await app.logout();
    expect(get(app)).toMatchObject({ auth: { status: 'logged_in', profile: bob }, view: { name: 'home' } });
    bridge.answer({ logout: reject({ kind: 'operation_failed', message: 'Non.' }) });
    app.showLogs();
    await app.logout();
    expect(get(app)).toMatchObject({ auth: { status: 'logged_in', profile: bob }, view: { name: 'logs' } });
  });

  it('drops the answers of an earlier account', async () => {
    const feed = deferred();
    const bridge = world({ get_feed: () => feed.promise, switch_account: bob });
    const { app } = controller();
    await app.restore();
    bridge.answer({ get_feed: [] });
    await app.switchAccount(bob.uuid);
    feed.resolve([{ slug: 'late' }]);
    await app.whenLoaded();
    await settle();
    expect(get(app).feed).toEqual([]);
  });
});

describe('refresh throttle', () => {
  it('a focus 10 s after sign-in does nothing, one at 31 s refreshes, the tick right after does nothing', async () => {
    vi.useFakeTimers();
    const bridge = world();
    const { app, focus } = controller();
    await app.restore();
    await vi.advanceTimersByTimeAsync(0);
    const feeds = () => bridge.callsOf('get_feed').length;
    expect(feeds()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000);
    focus.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(feeds()).toBe(1);
    await vi.advanceTimersByTimeAsync(21_000);
    focus.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(feeds()).toBe(2);
    // The periodic tick lands 300 s after the arming: 269 s after the focus refresh.
    await vi.advanceTimersByTimeAsync(300_000 - 31_000);
    expect(feeds()).toBe(3);
    expect(bridge.callsOf('get_articles')).toHaveLength(0);
    expect(bridge.callsOf('restore_session')).toHaveLength(1);
    expect(bridge.callsOf('get_game_status')).toHaveLength(3);
    await app.logout();
    bridge.answer({ restore_session: null });
    await app.restore();
    await vi.advanceTimersByTimeAsync(600_000);
    focus.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(feeds()).toBe(4);
  });

  it('the tick right after a focus refresh does nothing', async () => {
    vi.useFakeTimers();
    const bridge = world();
    const { app, focus } = controller();
    await app.restore();
    await vi.advanceTimersByTimeAsync(299_000);
    focus.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(1_000);
    expect(bridge.callsOf('get_feed')).toHaveLength(2);
    app.stop();
  });
});

describe('views', () => {
  it('reloads the lists when news or seasons open, and scrolls to the top', async () => {
    const bridge = world({ get_articles: reject('x') });
    const { app, scrollToTop } = controller();
    await app.restore();
    scrollToTop.mockClear();
    app.showArchive();
    await settle();
    expect(get(app)).toMatchObject({ view: { name: 'archive' }, articlesFailed: true });
    expect(scrollToTop).toHaveBeenCalledOnce();
    expect(bridge.callsOf('get_article_drafts')).toHaveLength(2);
  });

  it('closes the editor back where it came from', async () => {
    world();
    const { app } = controller();
    await app.restore();
    app.showSeasons();
    app.openArticle('s1');
    expect(get(app).view).toEqual({ name: 'article', slug: 's1', from: 'seasons' });
    app.editArticle('s1');
    expect(get(app).view).toEqual({ name: 'editor', slug: 's1', from: 'seasons' });
    app.closeEditor('s1');
    expect(get(app).view).toEqual({ name: 'article', slug: 's1', from: 'seasons' });
    app.showLogs();
    app.editArticle(null);
    app.closeEditor(null);
    expect(get(app).view).toEqual({ name: 'home' });
    app.closeEditor('ignored');
    expect(get(app).view).toEqual({ name: 'home' });
  });

  it.each<[View, string, string]>([
    [{ name: 'archive' }, 'archive', 'archive'],
    [{ name: 'journey' }, 'journey', 'journey'],
    [{ name: 'logs' }, 'home', 'home'],
    [{ name: 'article', slug: 'x', from: 'seasons' }, 'home', 'seasons'],
    [{ name: 'editor', slug: null, from: 'archive' }, 'home', 'home'],
  ])('from %j: article %s, editor %s', (view, article, editor) => {
    expect(articleFrom(view)).toBe(article);
    expect(editorFrom(view)).toBe(editor);
  });

  it.each([
    ['loading', null, false, false],
    ['failed', null, true, true],
    ['staff', { rank: 'staff' }, false, true],
    ['season player', { rank: null, inActiveSeason: true }, false, true],
    ['outside the season', { rank: null, inActiveSeason: false }, false, false],
  ])('canPlay %s', (_n, profile, failed, expected) => expect(canPlay(profile, failed)).toBe(expected));

  it('opens the panel address the shell names', async () => {
    const bridge = world({ open_external: null });
    const { app } = controller();
    app.openPanel();
    await settle();
    expect(bridge.callsOf('open_external')[0].args).toEqual({ url: 'https://panel.test' });
  });
});

describe('summaries', () => {
  const modpack = (mods: unknown[], minecraftVersion: string | null = '1.21.1') => ({
    draft: { mods, minecraftVersion },
    dependencyIssues: [{ mod: 'a' }, { mod: 'a' }, { mod: 'b' }],
  });

  it.each([
    [0, 0, 0, null],
    [0, 0, 1, { message: 'Mods globaux : 1 mise à jour disponible.', tone: 'neutral' }],
    [2, 1, 3, { message: 'Mods globaux : 2 mods incompatibles · 1 mod avec une dépendance manquante · 3 mises à jour disponibles.', tone: 'danger' }],
  ])('global %i %i %i', (a, b, c, expected) => expect(globalModsText(a, b, c)).toEqual(expected));

  it.each([
    [1, 0, 0, '1 mod personnel chargé.', 'neutral'],
    [3, 2, 1, '3 mods personnels chargés · 2 incompatibles · 1 mise à jour disponible.', 'danger'],
  ])('personal %i %i %i', (a, b, c, message, tone) => expect(personalModsText(a, b, c)).toEqual({ message, tone }));

  it('global: once per page, an empty draft does not use the run', async () => {
    const bridge = world({ admin_check_updates: { mods: [{ status: 'update' }, { status: 'ok' }] } });
    const summaries = createSummaries();
    await summaries.summarizeGlobalMods(modpack([]));
    await summaries.summarizeGlobalMods(null);
    await summaries.summarizeGlobalMods(modpack([{ compatible: false }, { compatible: true }]));
    await summaries.summarizeGlobalMods(modpack([{ compatible: false }]));
    expect(get(toastList)).toEqual([
      expect.objectContaining({
        message: 'Mods globaux : 1 mod incompatible · 2 mods avec une dépendance manquante · 1 mise à jour disponible.',
        tone: 'danger',
        duration: 9000,
      }),
    ]);
    expect(bridge.callsOf('admin_check_updates')).toHaveLength(1);
  });

  it('personal: counts the enabled mods only, once per page', async () => {
    world({
      get_settings: { personalModsEnabled: true },
      list_personal_mods: [
        { file: 'a.jar', enabled: true, issues: [] },
        { file: 'b.jar', enabled: true, issues: ['x'] },
        { file: 'c.jar', enabled: false, issues: ['x'] },
      ],
      check_personal_mod_updates: [{ file: 'a.jar', status: 'update' }, { file: 'c.jar', status: 'update' }],
    });
    const summaries = createSummaries();
    await summaries.summarizePersonalMods();
    await summaries.summarizePersonalMods();
    expect(get(toastList).map((t) => [t.message, t.tone])).toEqual([
      ['2 mods personnels chargés · 1 incompatible · 1 mise à jour disponible.', 'danger'],
    ]);
  });

  it('the host gets the summaries once, not again after a refresh or an account switch', async () => {
    vi.useFakeTimers();
    world({
      get_orvelle_profile: { rank: 'host', panelAccess: true },
      admin_get_modpack: modpack([{ compatible: false }], null),
      get_settings: { personalModsEnabled: false },
      switch_account: bob,
    });
    const notify = vi.fn();
    const { app, focus } = controller(new EventTarget(), createSummaries(notify));
    await app.restore();
    await vi.advanceTimersByTimeAsync(31_000);
    focus.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    await app.switchAccount(bob.uuid);
    await vi.advanceTimersByTimeAsync(0);
    expect(notify.mock.calls).toEqual([['Mods globaux : 1 mod incompatible · 2 mods avec une dépendance manquante.', 'danger', 9000]]);
    expect(get(app).staffProbe).toBe(true);
    app.stop();
  });
});

// The page's session storage, as the page holds it.
function memoryStorage(items: Record<string, string> = {}) {
  const map = new Map(Object.entries(items));
  return {
    map,
    getItem: (key: string) => map.get(key) ?? null,
    setItem: (key: string, value: string) => void map.set(key, value),
    removeItem: (key: string) => void map.delete(key),
  };
}

describe('the article being written, across a new loading of the page', () => {
  const body = {
    slug: 'brouillon',
    title: 'Titre en cours',
    cover: null,
    card: { buttonLabel: '', buttonUrl: '', applicationsOn: false, open: true, deadline: '' },
    doc: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Texte tapé' }] }] },
  };
  const kept = (more: Record<string, unknown> = {}) => JSON.stringify({ ...body, account: alice.uuid, from: 'archive', ...more });

  function started(drafts: ReturnType<typeof memoryStorage>) {
    world();
    return createController({ game: createGameStore(), log: createLogStore(), update: createUpdateStore(), focusTarget: null, drafts });
  }

  it('reopens the editor with it for the same player, once', async () => {
    const drafts = memoryStorage({ 'ov-editor-draft': kept() });
    const app = started(drafts);
    await app.start();
    expect(get(app).view).toEqual({ name: 'editor', slug: 'brouillon', from: 'archive' });
    const keeper = app.draftKeeper();
    expect(keeper.kept).toEqual(body);
    // Still kept until the editor has it saved or is left: a second loading finds it again.
    expect(drafts.map.has('ov-editor-draft')).toBe(true);
    expect(app.draftKeeper().kept).toBeNull();
    keeper.keep({ ...body, title: 'Autre' });
    expect(JSON.parse(drafts.map.get('ov-editor-draft')!)).toEqual({ ...body, title: 'Autre', account: alice.uuid, from: 'archive' });
    keeper.forget();
    expect(drafts.map.size).toBe(0);
    app.stop();
  });

  it.each([
    ['another player', kept({ account: bob.uuid }), false],
    ['an unreadable text', '{"account":', true],
    ['a body that is no document', kept({ doc: [] }), true],
    ['an unknown view to return to', kept({ from: 'admin' }), true],
  ])('opens the home view over %s (still stored: %s)', async (_name, text, stored) => {
    const drafts = memoryStorage({ 'ov-editor-draft': text });
    const app = started(drafts);
    await app.start();
    expect(get(app).view).toEqual({ name: 'home' });
    expect(drafts.map.has('ov-editor-draft')).toBe(stored);
    app.stop();
  });

  it('keeps what the editor shown writes, with the player and the view it returns to', async () => {
    const drafts = memoryStorage();
    const app = started(drafts);
    await app.start();
    app.showSeasons();
    app.editArticle(null);
    const keeper = app.draftKeeper();
    expect(keeper.kept).toBeNull();
    keeper.keep({ ...body, slug: null });
    expect(JSON.parse(drafts.map.get('ov-editor-draft')!)).toMatchObject({ slug: null, account: alice.uuid, from: 'seasons' });
    app.stop();
  });
});
