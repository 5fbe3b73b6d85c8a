// The frame's controller: sign-in states, the view shown, the start sequence, the load
// after each sign-in and the throttled refresh. The App component only draws it.
import { get, writable } from 'svelte/store';
import { authError, invoke, listen, panelAddress, type CommandError, type Unlisten } from '../bridge';
import { gameStore as defaultGame, type GameStore, type Profile } from '../stores/game';
import { logStore as defaultLog, type LogStore } from '../stores/log';
import { updateStore as defaultUpdate, type UpdateStore } from '../stores/update';
import { articleFrom, editorFrom, rank, type CommunityProfile, type FromView, type View } from './access';
import {
  forgetKeptDraft,
  pageSessionStorage,
  readKeptDraft,
  writeKeptDraft,
  type DraftBody,
  type DraftKeeper,
  type DraftStorage,
} from '../editor/keptDraft';
import { createSummaries, type Summaries } from './summaries';

export type Auth =
  | { status: 'checking' }
  | { status: 'logged_out' }
  | { status: 'authenticating' }
  | { status: 'logged_in'; profile: Profile }
  | { status: 'error'; error: CommandError };

export type AuthProgress = { label: string; completed: number; total: number };

export type AppState = {
  auth: Auth;
  progress: AuthProgress | null;
  retry: 'restore' | 'login';
  community: CommunityProfile | null;
  profileFailed: boolean;
  feed: unknown[] | null;
  feedFailed: boolean;
  winners: unknown[] | null;
  winnersFailed: boolean;
  articles: unknown[] | null;
  articlesFailed: boolean;
  drafts: unknown[];
  staffProbe: boolean;
  importPrompt: boolean;
  switching: boolean;
  view: View;
};

export const REFRESH_EVERY_MS = 300_000;
export const REFRESH_AT_MOST_EVERY_MS = 30_000;

const CONSOLE_PREFIX = '[compte]';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;
const asList = (v: unknown): unknown[] | null => (Array.isArray(v) ? v : null);
function asProfile(v: unknown): Profile | null {
  return isObject(v) && typeof v.uuid === 'string' && typeof v.username === 'string'
    ? { uuid: v.uuid, username: v.username }
    : null;
}

export type ControllerDeps = {
  game?: GameStore;
  log?: LogStore;
  update?: UpdateStore;
  summaries?: Summaries;
  // Where "focus" comes from (the window in the page).
  focusTarget?: Pick<EventTarget, 'addEventListener' | 'removeEventListener'> | null;
  // Scrolls the main area back to its top after a view change.
  scrollToTop?: () => void;
  console?: Pick<Console, 'error'>;
  // Where the article being written outlives the page (the page's session storage).
  drafts?: DraftStorage | null;
};

export function initialState(): AppState {
  return {
    auth: { status: 'checking' },
    progress: null,
    retry: 'restore',
    community: null,
    profileFailed: false,
    feed: null,
    feedFailed: false,
    winners: null,
    winnersFailed: false,
    articles: null,
    articlesFailed: false,
    drafts: [],
    staffProbe: false,
    importPrompt: false,
    switching: false,
    view: { name: 'home' },
  };
}

export function createController(deps: ControllerDeps = {}) {
  const game = deps.game ?? defaultGame;
  const log = deps.log ?? defaultLog;
  const update = deps.update ?? defaultUpdate;
  const summaries = deps.summaries ?? createSummaries();
  const focusTarget = deps.focusTarget === undefined ? (typeof window === 'undefined' ? null : window) : deps.focusTarget;
  const out = deps.console ?? console;
  const draftStorage = deps.drafts === undefined ? pageSessionStorage() : deps.drafts;
  // The draft the editor reopens with, after the page was loaded again.
  let reopened: DraftBody | null = null;

  const state = writable<AppState>(initialState());
  const set = (patch: Partial<AppState>) => state.update((s) => ({ ...s, ...patch }));
  let stopProgress: Unlisten | null = null;
  // Answers of an earlier load (another account, or before a sign-out) are dropped.
  let generation = 0;

  // --- refresh while signed in -------------------------------------------------------
  let armedAt = 0;
  let ticker: ReturnType<typeof setInterval> | null = null;
  const onFocus = () => void tick();

  function disarm() {
    if (ticker !== null) clearInterval(ticker);
    ticker = null;
    focusTarget?.removeEventListener('focus', onFocus);
  }

  function arm() {
    disarm();
    armedAt = Date.now();
    ticker = setInterval(() => void tick(), REFRESH_EVERY_MS);
    focusTarget?.addEventListener('focus', onFocus);
  }

  async function tick() {
    const s = get(state);
    if (s.auth.status !== 'logged_in') return;
    if (Date.now() - armedAt < REFRESH_AT_MOST_EVERY_MS) return;
    armedAt = Date.now();
    await refresh(s.auth.profile.uuid);
  }

  async function refresh(uuid: string) {
    const mine = generation;
    const current = () => mine === generation;
    await Promise.all([
      invoke('get_feed').then(
        (feed) => current() && asList(feed) && set({ feed: asList(feed), feedFailed: false }),
        () => {},
      ),
      invoke('get_latest_winners').then(
        (winners) => current() && asList(winners) && set({ winners: asList(winners), winnersFailed: false }),
        () => {},
      ),
      invoke<CommunityProfile>('get_orvelle_profile', { uuid }).then(
        (profile) => {
          if (!current() || !isObject(profile)) return;
          set({ community: profile, profileFailed: false });
          invoke('set_staff_rank', { staff: rank(profile) !== null }).catch(() => {});
        },
        () => {},
      ),
      get(game).phase === 'idle' ? game.refresh({ background: true }) : Promise.resolve(),
      staffProbe(current),
      loadDrafts(current),
    ]);
  }

  // --- pieces of the load ------------------------------------------------------------
  async function staffProbe(current: () => boolean) {
    try {
      const modpack = await invoke('admin_get_modpack');
      if (!current()) return;
      set({ staffProbe: true });
      void summaries.summarizeGlobalMods(modpack);
    } catch {
      if (current()) set({ staffProbe: false });
    }
  }

  async function loadDrafts(current: () => boolean = () => true) {
    const drafts = await invoke('get_article_drafts').catch(() => null);
    if (current()) set({ drafts: asList(drafts) ?? [] });
  }

  async function loadArticles() {
    const mine = generation;
    set({ articlesFailed: false });
    await Promise.all([
      loadDrafts(() => mine === generation),
      invoke('get_articles').then(
        (articles) => {
          if (mine !== generation) return;
          if (asList(articles)) set({ articles: asList(articles) });
          else set({ articlesFailed: true });
        },
        () => mine === generation && set({ articlesFailed: true }),
      ),
    ]);
  }

  function reset() {
    generation++;
    set({
      staffProbe: false,
      view: { name: 'home' },
      articles: null,
      articlesFailed: false,
      drafts: [],
      community: null,
      profileFailed: false,
      winners: null,
      feed: null,
      winnersFailed: false,
      feedFailed: false,
    });
  }

  async function loadAfterSignIn(uuid: string) {
    reset();
    arm();
    deps.scrollToTop?.();
    const mine = generation;
    const current = () => mine === generation;
    await Promise.all([
      invoke<CommunityProfile>('get_orvelle_profile', { uuid }).then(
        async (profile) => {
          if (!current()) return;
          if (!isObject(profile)) {
            set({ profileFailed: true });
            return;
          }
          set({ community: profile });
          const staff = rank(profile) !== null;
          const ranked = await invoke('set_staff_rank', { staff }).then(() => true, () => false);
          if (ranked && staff && current()) await summaries.summarizePersonalMods();
        },
        () => current() && set({ profileFailed: true }),
      ),
      invoke('get_latest_winners').then(
        (w) => current() && (asList(w) ? set({ winners: asList(w) }) : set({ winnersFailed: true })),
        () => current() && set({ winnersFailed: true }),
      ),
      invoke('get_feed').then(
        (f) => current() && (asList(f) ? set({ feed: asList(f) }) : set({ feedFailed: true })),
        () => current() && set({ feedFailed: true }),
      ),
      loadDrafts(current),
      staffProbe(current),
      game.refresh(),
      invoke('import_prompt_needed').then(
        (needed) => current() && set({ importPrompt: needed === true }),
        () => {},
      ),
    ]);
  }

  // --- sign-in -----------------------------------------------------------------------
  // The load is not awaited: its answers are applied as they come.
  let lastLoad: Promise<void> = Promise.resolve();
  function signedIn(profile: Profile) {
    set({ auth: { status: 'logged_in', profile } });
    lastLoad = loadAfterSignIn(profile.uuid);
  }

  // A page loaded again while an article was being written: the editor opens with it, for
  // the same player only.
  function reopenKeptDraft(profile: Profile) {
    const kept = readKeptDraft(draftStorage);
    if (!kept) return;
    if (kept.account !== profile.uuid) return forgetKeptDraft(draftStorage);
    const { account: _account, from, ...body } = kept;
    reopened = body;
    show({ name: 'editor', slug: body.slug, from });
  }

  async function restore() {
    set({ auth: { status: 'checking' }, progress: null, retry: 'restore' });
    try {
      const answer = await invoke('restore_session');
      const profile = asProfile(answer);
      if (profile) {
        signedIn(profile);
        reopenKeptDraft(profile);
      } else set({ auth: { status: 'logged_out' } });
    } catch (error) {
      set({ auth: { status: 'error', error: authError(error) } });
    }
  }

  async function login() {
    set({ auth: { status: 'authenticating' }, progress: null, retry: 'login' });
    try {
      const profile = asProfile(await invoke('login'));
      if (!profile) throw null;
      signedIn(profile);
    } catch (error) {
      const reason = authError(error);
      set({ auth: reason.kind === 'cancelled' ? { status: 'logged_out' } : { status: 'error', error: reason } });
    }
  }

  async function changeAccount(call: () => Promise<unknown>) {
    if (get(state).switching) return;
    set({ switching: true });
    try {
      const profile = asProfile(await call());
      if (!profile) throw null;
      signedIn(profile);
    } catch (error) {
      const reason = authError(error);
      if (reason.kind !== 'cancelled') out.error(CONSOLE_PREFIX, reason.message);
    } finally {
      set({ switching: false });
    }
  }

  async function logout() {
    try {
      await invoke('logout');
    } catch {
      return;
    }
    disarm();
    reset();
    game.reset();
    await restore();
  }

  // --- views -------------------------------------------------------------------------
  function show(view: View) {
    set({ view });
    deps.scrollToTop?.();
  }

  function showList(name: 'archive' | 'seasons') {
    show({ name });
    void loadArticles();
  }

  function backTo(from: FromView) {
    if (from === 'archive' || from === 'seasons') showList(from);
    else show({ name: from });
  }

  function contentChanged() {
    const mine = generation;
    void invoke('get_feed').then((f) => mine === generation && asList(f) && set({ feed: asList(f) }), () => {});
    void loadDrafts(() => mine === generation);
  }

  return {
    subscribe: state.subscribe,
    async start() {
      stopProgress = listen<AuthProgress>('auth-progress', (progress) => set({ progress }));
      game.setOpenLogs(() => show({ name: 'logs' }));
      await game.start();
      await log.start();
      void update.start().catch(() => {});
      await restore();
    },
    stop() {
      stopProgress?.();
      stopProgress = null;
      disarm();
      game.stop();
      log.stop();
      update.stop();
    },
    restore,
    login,
    // The load after the latest sign-in, for callers that need it done.
    whenLoaded: () => lastLoad,
    retry() {
      return get(state).retry === 'login' ? login() : restore();
    },
    cancelLogin() {
      invoke('cancel_login').catch(() => {});
    },
    addAccount: () => changeAccount(() => invoke('login')),
    switchAccount: (uuid: string) => changeAccount(() => invoke('switch_account', { uuid })),
    cancelAccountSwitch() {
      invoke('cancel_login').catch(() => {});
    },
    removeAccount(uuid: string) {
      return invoke('remove_account', { uuid });
    },
    logout,
    tick,
    closeImportPrompt() {
      set({ importPrompt: false });
    },
    showHome: () => show({ name: 'home' }),
    showArchive: () => showList('archive'),
    showSeasons: () => showList('seasons'),
    showJourney: () => show({ name: 'journey' }),
    showLogs: () => show({ name: 'logs' }),
    showSettings: () => show({ name: 'settings' }),
    showAdmin: () => show({ name: 'admin' }),
    openPanel() {
      invoke('open_external', { url: panelAddress() }).catch(() => {});
    },
    openArticle(slug: string) {
      show({ name: 'article', slug, from: articleFrom(get(state).view) });
    },
    editArticle(slug: string | null) {
      show({ name: 'editor', slug, from: editorFrom(get(state).view) });
    },
    // The keeping of the article being written, for the editor now shown.
    draftKeeper(): DraftKeeper {
      const s = get(state);
      const kept = reopened;
      reopened = null;
      if (s.view.name !== 'editor' || s.auth.status !== 'logged_in') return { kept: null, keep() {}, forget() {} };
      const account = s.auth.profile.uuid;
      const from = s.view.from;
      return {
        kept,
        keep: (body) => writeKeptDraft(draftStorage, { ...body, account, from }),
        forget: () => forgetKeptDraft(draftStorage),
      };
    },
    closeEditor(slug: string | null) {
      const view = get(state).view;
      if (view.name !== 'editor') return;
      if (slug) show({ name: 'article', slug, from: view.from });
      else backTo(view.from);
    },
    articleBack() {
      const view = get(state).view;
      backTo(view.name === 'article' ? view.from : 'home');
    },
    contentChanged,
  };
}

export type Controller = ReturnType<typeof createController>;
