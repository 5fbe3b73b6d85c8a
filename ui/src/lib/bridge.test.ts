import { afterEach, describe, expect, it, vi } from 'vitest';
import { DRAG_EVENTS, appVersion, authError, errorText, invoke, listen, onDragDropEvent, UNEXPECTED_ERROR } from './bridge';

// A stand-in for the shell's injected transport: records calls, lets a test emit events.
function fakeShell(answer: (name: string, args: Record<string, unknown>) => Promise<unknown>) {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const shell = {
    version: '1.12.3',
    invoke: vi.fn(answer),
    listen(event: string, handler: (p: unknown) => void) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event)!.add(handler);
      return () => handlers.get(event)!.delete(handler);
    },
    emit(event: string, payload: unknown) {
      handlers.get(event)?.forEach((h) => h(payload));
    },
  };
  (globalThis as Record<string, unknown>).__orvelle = shell;
  return shell;
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__orvelle;
});

describe('errorText', () => {
  const cases: [string, unknown, string | undefined, string][] = [
    ['command error', { kind: 'network', message: 'Problème réseau.' }, undefined, 'Problème réseau.'],
    ['bare string', 'Command x not found', undefined, UNEXPECTED_ERROR],
    ['message not a string', { kind: 'network', message: 42 }, undefined, UNEXPECTED_ERROR],
    ['null', null, undefined, UNEXPECTED_ERROR],
    ['undefined', undefined, undefined, UNEXPECTED_ERROR],
    ['caller fallback', { kind: 'x' }, 'Impossible de charger.', 'Impossible de charger.'],
    ['empty message kept', { message: '' }, 'repli', ''],
    ['Error object', new Error('boom'), undefined, 'boom'],
  ];
  it.each(cases)('%s', (_name, error, fallback, expected) => {
    expect(fallback === undefined ? errorText(error) : errorText(error, fallback)).toBe(expected);
  });
});

describe('authError', () => {
  const generic = { kind: 'microsoft_auth_failed', message: UNEXPECTED_ERROR };
  const cases: [string, unknown, unknown][] = [
    ['command error kept as is', { kind: 'cancelled', message: 'Annulé.' }, { kind: 'cancelled', message: 'Annulé.' }],
    ['bare string', 'invalid args', generic],
    ['kind without message', { kind: 'network' }, generic],
    ['message without kind', { message: 'x' }, generic],
    ['null', null, generic],
  ];
  it.each(cases)('%s', (_name, error, expected) => {
    expect(authError(error)).toEqual(expected);
  });
});

describe('invoke', () => {
  it('passes the name and an empty object by default, and resolves with the answer', async () => {
    const shell = fakeShell(async () => ({ ramMaxMb: 4096 }));
    await expect(invoke('get_settings')).resolves.toEqual({ ramMaxMb: 4096 });
    expect(shell.invoke).toHaveBeenCalledWith('get_settings', {});
  });

  it('rejects with the raw rejection, object or string', async () => {
    const error = { kind: 'invalid_session', message: 'La session locale est invalide.' };
    fakeShell(async (name) => {
      throw name === 'open_external' ? error : `Command ${name} not found`;
    });
    await expect(invoke('open_external', { url: 'mailto:x' })).rejects.toBe(error);
    await expect(invoke('no_such')).rejects.toBe('Command no_such not found');
  });

  it('rejects when the page runs outside the shell', async () => {
    await expect(invoke('get_settings')).rejects.toBeTypeOf('string');
    expect(appVersion()).toBe('');
  });
});

describe('listen and drops', () => {
  it('delivers events until unlistened', () => {
    const shell = fakeShell(async () => null);
    const seen: unknown[] = [];
    const stop = listen('game-log', (p) => seen.push(p));
    shell.emit('game-log', { source: 'launcher', text: 'a', at: 1 });
    stop();
    shell.emit('game-log', { source: 'launcher', text: 'b', at: 2 });
    expect(seen).toEqual([{ source: 'launcher', text: 'a', at: 1 }]);
  });

  it('turns the four shell drag events into typed drop events', () => {
    const shell = fakeShell(async () => null);
    const seen: unknown[] = [];
    const stop = onDragDropEvent((e) => seen.push(e));
    shell.emit(DRAG_EVENTS.enter, { paths: ['/tmp/a.jar'], position: { x: 1, y: 2 } });
    shell.emit(DRAG_EVENTS.over, { position: { x: 3, y: 4 } });
    shell.emit(DRAG_EVENTS.leave, null);
    shell.emit(DRAG_EVENTS.drop, { paths: ['/tmp/a.jar', '/tmp/b c.jar'], position: { x: 5, y: 6 } });
    stop();
    shell.emit(DRAG_EVENTS.drop, { paths: ['/late'], position: { x: 0, y: 0 } });
    expect(seen).toEqual([
      { type: 'enter', paths: ['/tmp/a.jar'], position: { x: 1, y: 2 } },
      { type: 'over', position: { x: 3, y: 4 } },
      { type: 'leave' },
      { type: 'drop', paths: ['/tmp/a.jar', '/tmp/b c.jar'], position: { x: 5, y: 6 } },
    ]);
  });

  it('reads the version the shell announces', () => {
    fakeShell(async () => null);
    expect(appVersion()).toBe('1.12.3');
  });
});
