// The page's side of the command bridge. The desktop shell injects its transport as
// `window.__orvelle` before any module runs; everything the screens need goes through here.

export type CommandError = { kind: string; message: string };
export type Unlisten = () => void;

export const UNEXPECTED_ERROR = 'Une erreur inattendue est survenue.';
const SHELL_MISSING = 'le shell Orvelle est absent';

interface ShellTransport {
  invoke(name: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unlisten;
  readonly version: string;
  readonly avatarUrl?: string;
  readonly panelUrl?: string;
}

function transport(): ShellTransport | undefined {
  return (globalThis as { __orvelle?: ShellTransport }).__orvelle;
}

// Calls a core command; rejects with the raw rejection: a {kind, message} object from the
// core, or a plain text from the shell ("Command x not found", "invalid args …").
export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = transport();
  if (!shell) return Promise.reject(SHELL_MISSING);
  return shell.invoke(name, args) as Promise<T>;
}

// Subscribes to a core event; the returned function unsubscribes.
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  const shell = transport();
  if (!shell) return () => {};
  return shell.listen(event, handler as (payload: unknown) => void);
}

export function appVersion(): string {
  return transport()?.version ?? '';
}

// Addresses fixed when the launcher is built (the shell hands them over with the version).
export function avatarBase(): string {
  return transport()?.avatarUrl ?? '';
}

export function panelAddress(): string {
  return transport()?.panelUrl ?? '';
}

// The message of a rejection when it carries one as text, else the caller's fallback.
export function errorText(error: unknown, fallback: string = UNEXPECTED_ERROR): string {
  if (typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string')
    return (error as { message: string }).message;
  return fallback;
}

// A sign-in rejection as a CommandError, whatever the shell rejected with.
export function authError(error: unknown): CommandError {
  if (typeof error === 'object' && error !== null && 'kind' in error && 'message' in error)
    return error as CommandError;
  return { kind: 'microsoft_auth_failed', message: UNEXPECTED_ERROR };
}

// Files dragged onto the window, with their local paths (the page's own drop events never
// carry paths).
export type Position = { x: number; y: number };
export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: Position }
  | { type: 'over'; position: Position }
  | { type: 'drop'; paths: string[]; position: Position }
  | { type: 'leave' };

export const DRAG_EVENTS = {
  enter: 'shell://drag-enter',
  over: 'shell://drag-over',
  drop: 'shell://drag-drop',
  leave: 'shell://drag-leave',
} as const;

type DragPayload = { paths?: string[]; position?: Position } | null;

export function onDragDropEvent(handler: (event: DragDropEvent) => void): Unlisten {
  const origin: Position = { x: 0, y: 0 };
  const stops = [
    listen<DragPayload>(DRAG_EVENTS.enter, (p) =>
      handler({ type: 'enter', paths: p?.paths ?? [], position: p?.position ?? origin })),
    listen<DragPayload>(DRAG_EVENTS.over, (p) => handler({ type: 'over', position: p?.position ?? origin })),
    listen<DragPayload>(DRAG_EVENTS.drop, (p) =>
      handler({ type: 'drop', paths: p?.paths ?? [], position: p?.position ?? origin })),
    listen(DRAG_EVENTS.leave, () => handler({ type: 'leave' })),
  ];
  return () => stops.forEach((stop) => stop());
}
