// The launcher log as the interface holds it: the newest 4000 records.
import { writable } from 'svelte/store';
import { invoke, listen, type Unlisten } from '../bridge';

export type LogEntry = { at: number; source: string; text: string };

export const MAX_LOG_LINES = 4000;

function createLogStore() {
  const lines = writable<LogEntry[]>([]);
  let stopListening: Unlisten | null = null;

  return {
    subscribe: lines.subscribe,
    async start() {
      const answer = await invoke<LogEntry[]>('get_game_logs').catch(() => null);
      // Subscribed in the same turn as the answer is applied: no line is lost or doubled.
      lines.set(Array.isArray(answer) ? answer.slice(-MAX_LOG_LINES) : []);
      stopListening?.();
      stopListening = listen<LogEntry>('game-log', (entry) =>
        lines.update((list) => {
          const next = [...list, entry];
          return next.length > MAX_LOG_LINES ? next.slice(next.length - MAX_LOG_LINES) : next;
        }),
      );
    },
    stop() {
      stopListening?.();
      stopListening = null;
    },
    clear() {
      lines.set([]);
      invoke('clear_game_logs').catch(() => {});
    },
  };
}

export const logStore = createLogStore();
export type LogStore = ReturnType<typeof createLogStore>;
export { createLogStore };
