// Notifications: at most five at once, newest last, each removed by its own timer.
import { writable } from 'svelte/store';
import { isolate } from '../isolate';

export type ToastTone = 'neutral' | 'success' | 'danger';
export type Toast = { id: number; message: string; tone: ToastTone; duration: number };

const MAX_TOASTS = 5;

export const toastList = writable<Toast[]>([]);

let nextId = 0;
let shown: Toast[] = [];
const timers = new Map<number, ReturnType<typeof setTimeout>>();
toastList.subscribe((list) => (shown = list));

function drop(id: number) {
  const timer = timers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  timers.delete(id);
}

export function pushToast(message: string, tone: ToastTone = 'success', duration = 5000): number {
  const id = nextId++;
  const kept = shown.slice(Math.max(0, shown.length - (MAX_TOASTS - 1)));
  for (const old of shown) if (!kept.includes(old)) drop(old.id);
  toastList.set([...kept, { id, message, tone, duration }]);
  timers.set(id, setTimeout(() => dismissToast(id), duration));
  return id;
}

export function dismissToast(id: number) {
  drop(id);
  toastList.update((list) => list.filter((t) => t.id !== id));
}

export function announceRemovedMods(names: unknown) {
  if (!Array.isArray(names) || names.length === 0) return;
  const message =
    names.length === 1
      ? `${isolate(String(names[0]))} existe déjà dans le modpack, il est retiré de vos mods personnels.`
      : `${names.map((name) => isolate(String(name))).join(', ')} existent déjà dans le modpack, ils sont retirés de vos mods personnels.`;
  pushToast(message, 'neutral', 8000);
}

// Where each notification sits: collapsed, the older ones peek out above the newest;
// expanded, each stands above the sum of the newer ones' heights.
export const UNMEASURED_HEIGHT = 60;
const GAP = 10;

export type ToastPlacement = { y: number; scale: number; hidden: boolean };

// `heights[i]` belongs to the i-th toast, oldest first; null while unmeasured.
export function toastPlacements(heights: (number | null)[], expanded: boolean): ToastPlacement[] {
  const count = heights.length;
  return heights.map((_, index) => {
    const depth = count - 1 - index;
    if (expanded) {
      let y = 0;
      for (let newer = index + 1; newer < count; newer++) y += (heights[newer] ?? UNMEASURED_HEIGHT) + GAP;
      return { y: -y || 0, scale: 1, hidden: false };
    }
    const d = Math.min(depth, 3);
    return { y: -d * GAP || 0, scale: 1 - d * 0.05, hidden: depth > 3 };
  });
}

export const TONES: Record<ToastTone, { color: string; label: string }> = {
  neutral: { color: 'var(--color-ov-blue)', label: 'Information' },
  success: { color: 'var(--color-ov-ok)', label: 'Réussi' },
  danger: { color: 'var(--color-ov-danger)', label: 'Erreur' },
};

export function toneOf(tone: string): ToastTone {
  return tone in TONES ? (tone as ToastTone) : 'neutral';
}

// Between tests: no notification, no timer.
export function clearToasts() {
  for (const id of [...timers.keys()]) drop(id);
  toastList.set([]);
}
