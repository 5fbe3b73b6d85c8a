// The game as the interface knows it: installation status, phase, progress, last failure
// and crash, fed by the core's game events and by its own commands.
import { get, writable } from 'svelte/store';
import { errorText, invoke, listen, type Unlisten } from '../bridge';
import { announceRemovedMods } from './toasts';

export type Phase = 'idle' | 'preparing' | 'running';
export type GameStatus = {
  install: string;
  phase: Phase;
  minecraftVersion: string | null;
  revision: number | null;
  installedRevision: number | null;
  version: string | null;
  installedVersion: string | null;
  message: string | null;
};
export type CrashedMod = { file: string; name: string };
export type Profile = { uuid: string; username: string };

export type GameState = {
  status: GameStatus | null;
  phase: Phase;
  progress: { label: string; percent: number | null } | null;
  error: string | null;
  crash: { code: number | null } | null;
  personalCrash: CrashedMod[] | null;
};

export const INSTALL_FAILED = "L'installation a échoué.";
export const LAUNCH_FAILED = 'Le lancement a échoué.';
const PREPARING = 'Préparation';

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

export function createGameStore() {
  const state = writable<GameState>({
    status: null,
    phase: 'idle',
    progress: null,
    error: null,
    crash: null,
    personalCrash: null,
  });
  let stops: Unlisten[] = [];
  let openLogs: () => void = () => {};

  async function refresh({ background = false } = {}) {
    const known = get(state).status;
    const backgroundCounts = background && known !== null && known.install !== 'unavailable';
    try {
      const answer = await invoke<GameStatus>('get_game_status');
      if (!isObject(answer)) throw answer;
      if (backgroundCounts && answer.install === 'unavailable') return;
      state.update((s) => ({ ...s, status: answer, phase: answer.phase && answer.phase !== 'idle' ? answer.phase : s.phase }));
    } catch (error) {
      if (backgroundCounts) return;
      state.update((s) => ({
        ...s,
        status: {
          install: 'unavailable',
          phase: s.phase,
          minecraftVersion: null,
          revision: null,
          installedRevision: null,
          version: null,
          installedVersion: null,
          message: errorText(error),
        },
      }));
    }
  }

  async function operation(command: 'install_game' | 'launch_game', profile: Profile) {
    if (get(state).phase !== 'idle') return;
    state.update((s) => ({
      ...s,
      error: null,
      crash: null,
      personalCrash: null,
      phase: 'preparing',
      progress: { label: PREPARING, percent: null },
    }));
    try {
      await invoke(command, { profile });
    } catch (error) {
      const text = errorText(error, command === 'install_game' ? INSTALL_FAILED : LAUNCH_FAILED);
      state.update((s) => ({ ...s, error: text }));
    }
    await refresh();
  }

  return {
    subscribe: state.subscribe,
    setOpenLogs(action: () => void) {
      openLogs = action;
    },
    openLogs: () => openLogs(),
    clearPersonalCrash: () => state.update((s) => ({ ...s, personalCrash: null })),
    async start() {
      stops.forEach((stop) => stop());
      stops = [
        listen<{ phase: Phase; crashed?: boolean; exitCode?: number | null }>('game-state', (p) => {
          if (!isObject(p)) return;
          state.update((s) =>
            p.phase === 'idle'
              ? { ...s, phase: 'idle', progress: null, crash: p.crashed ? { code: p.exitCode ?? null } : null }
              : { ...s, phase: p.phase },
          );
        }),
        listen<{ label: string; percent: number | null }>('game-progress', (p) => state.update((s) => ({ ...s, progress: p }))),
        listen<string[]>('personal-mods-removed', (names) => announceRemovedMods(names)),
        listen<CrashedMod[]>('personal-mods-crash', (mods) => state.update((s) => ({ ...s, personalCrash: mods }))),
      ];
    },
    stop() {
      stops.forEach((stop) => stop());
      stops = [];
    },
    reset() {
      state.update((s) => ({ ...s, status: null, progress: null, error: null, crash: null, personalCrash: null }));
    },
    refresh,
    install: (profile: Profile) => operation('install_game', profile),
    async play(profile: Profile) {
      if (get(state).phase !== 'idle') return;
      const settings = await invoke<{ openLogsOnLaunch?: boolean }>('get_settings').catch(() => null);
      if (isObject(settings) && settings.openLogsOnLaunch === true) openLogs();
      await operation('launch_game', profile);
    },
  };
}

export const gameStore = createGameStore();
export type GameStore = ReturnType<typeof createGameStore>;
