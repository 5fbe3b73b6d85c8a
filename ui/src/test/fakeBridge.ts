// The shared stand-in for the shell's injected transport: answers per command (a value, a
// function of the arguments, or a rejection), records every call, and emits events.
import { vi } from 'vitest';

export type Answer = unknown | ((args: Record<string, unknown>) => unknown);
export type Call = { name: string; args: Record<string, unknown> };

// A rejection to answer with: `reject({kind, message})` or `reject('Command x not found')`.
export class Rejection {
  constructor(readonly error: unknown) {}
}
export const reject = (error: unknown) => new Rejection(error);

// A command nobody scripted rejects as the shell does for an unknown name.
export function fakeBridge(answers: Record<string, Answer> = {}, extra: Record<string, unknown> = {}) {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const calls: Call[] = [];
  const table: Record<string, Answer> = { ...answers };
  const shell = {
    version: '1.12.3',
    avatarUrl: 'https://avatars.test',
    panelUrl: 'https://panel.test',
    ...extra,
    invoke: vi.fn(async (name: string, args: Record<string, unknown>) => {
      calls.push({ name, args });
      if (!(name in table)) throw `Command ${name} not found`;
      let answer = table[name];
      if (typeof answer === 'function') answer = (answer as (a: Record<string, unknown>) => unknown)(args);
      answer = await answer;
      if (answer instanceof Rejection) throw answer.error;
      return answer;
    }),
    listen(event: string, handler: (p: unknown) => void) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
  };
  (globalThis as Record<string, unknown>).__orvelle = shell;
  return {
    shell,
    calls,
    // Replaces or adds answers for the following calls.
    answer(more: Record<string, Answer>) {
      Object.assign(table, more);
    },
    emit(event: string, payload: unknown) {
      handlers.get(event)?.forEach((h) => h(payload));
    },
    listeners(event: string) {
      return handlers.get(event)?.size ?? 0;
    },
    callsOf(name: string) {
      return calls.filter((c) => c.name === name);
    },
    names() {
      return calls.map((c) => c.name);
    },
  };
}

export type FakeBridge = ReturnType<typeof fakeBridge>;

export function removeFakeBridge() {
  delete (globalThis as Record<string, unknown>).__orvelle;
}

// A promise whose settling the test decides.
export function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let rejectWith!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    rejectWith = rej;
  });
  return { promise, resolve, reject: rejectWith };
}

// Lets every pending answer and the work queued behind it run.
export async function settle(rounds = 10) {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}
