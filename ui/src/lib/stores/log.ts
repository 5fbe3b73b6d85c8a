// The launcher log as the interface holds it: the newest 4000 records.
import type { Readable } from 'svelte/store';
import { invoke, listen, type Unlisten } from '../bridge';

export type LogEntry = { at: number; source: string; text: string };

export const MAX_LOG_LINES = 4000;

const nextFrame = (run: () => void) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(run) : setTimeout(run, 16);

// Lines can come by the hundred per frame while the game starts: the list is current at once
// (a new reader sees every line), but its readers hear of new lines once per frame, so the
// logs view regroups once per frame rather than once per line.
function frameStore(initial: LogEntry[]) {
  let value = initial;
  let pending = false;
  const readers = new Set<(lines: LogEntry[]) => void>();
  const tell = () => {
    pending = false;
    for (const reader of [...readers]) reader(value);
  };
  return {
    subscribe(reader: (lines: LogEntry[]) => void) {
      readers.add(reader);
      reader(value);
      return () => readers.delete(reader);
    },
    set(lines: LogEntry[]) {
      value = lines;
      tell();
    },
    append(entry: LogEntry) {
      const next = [...value, entry];
      value = next.length > MAX_LOG_LINES ? next.slice(next.length - MAX_LOG_LINES) : next;
      if (!pending) {
        pending = true;
        nextFrame(() => pending && tell());
      }
    },
  } satisfies Readable<LogEntry[]> & Record<string, unknown>;
}

function createLogStore() {
  const lines = frameStore([]);
  let stopListening: Unlisten | null = null;

  return {
    subscribe: lines.subscribe,
    async start() {
      const answer = await invoke<LogEntry[]>('get_game_logs').catch(() => null);
      // Subscribed in the same turn as the answer is applied: no line is lost or doubled.
      lines.set(Array.isArray(answer) ? answer.slice(-MAX_LOG_LINES) : []);
      stopListening?.();
      stopListening = listen<LogEntry>('game-log', (entry) => lines.append(entry));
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
