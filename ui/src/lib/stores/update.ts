// The launcher update on offer, its installation and the report of one that did not take.
import { get, writable } from 'svelte/store';
import { errorText, invoke, listen, type Unlisten } from '../bridge';

export type UpdateOffer = { version: string; notes: string; blocked: string | null };
export type UpdateFailure = { from: string; to: string };
export type UpdateState = {
  available: UpdateOffer | null;
  installing: boolean;
  percent: number | null;
  error: string | null;
  installFailed: boolean;
  failure: UpdateFailure | null;
};

export const CHECK_EVERY_MS = 1_800_000;

// What a manual check learns: whether it failed, and why.
export type CheckResult = { failed: false } | { failed: true; error: unknown };

export function progressPercent(payload: unknown): number | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { downloaded, total } = payload as { downloaded?: unknown; total?: unknown };
  if (typeof downloaded !== 'number' || typeof total !== 'number' || total === 0) return null;
  return Math.min(100, (downloaded / total) * 100);
}

export function createUpdateStore() {
  const state = writable<UpdateState>({
    available: null,
    installing: false,
    percent: null,
    error: null,
    installFailed: false,
    failure: null,
  });
  let stopListening: Unlisten | null = null;
  let repeat: ReturnType<typeof setInterval> | null = null;

  async function check(): Promise<CheckResult> {
    if (get(state).installing) return { failed: false };
    try {
      const answer = await invoke<UpdateOffer | null>('check_launcher_update');
      state.update((s) => ({ ...s, available: answer ?? null }));
      return { failed: false };
    } catch (error) {
      return { failed: true, error };
    }
  }

  function stop() {
    stopListening?.();
    stopListening = null;
    if (repeat !== null) clearInterval(repeat);
    repeat = null;
  }

  return {
    subscribe: state.subscribe,
    async start() {
      stop();
      stopListening = listen('launcher-update-progress', (p) => state.update((s) => ({ ...s, percent: progressPercent(p) })));
      repeat = setInterval(() => void check(), CHECK_EVERY_MS);
      const failure = await invoke<UpdateFailure | null>('last_update_failure').catch(() => null);
      state.update((s) => ({ ...s, failure: failure ?? null }));
      await check();
    },
    stop,
    check,
    dismissFailure() {
      state.update((s) => ({ ...s, failure: null }));
      invoke('dismiss_update_failure').catch(() => {});
    },
    async openInstaller() {
      state.update((s) => ({ ...s, error: null, installFailed: false }));
      try {
        await invoke('open_launcher_installer');
      } catch (error) {
        state.update((s) => ({ ...s, error: errorText(error) }));
      }
    },
    async install() {
      if (get(state).installing) return;
      state.update((s) => ({ ...s, installing: true, percent: null, error: null, installFailed: false }));
      try {
        await invoke('install_launcher_update');
        // The launcher restarts on the new version: it stays "installing" until then.
      } catch (error) {
        state.update((s) => ({ ...s, error: errorText(error), installFailed: true, installing: false }));
      }
    },
  };
}

export const updateStore = createUpdateStore();
export type UpdateStore = ReturnType<typeof createUpdateStore>;
