// The settings screen's working copy: memory sliders, saving and the dirty check.
import { isolate } from '../isolate';
export type Settings = {
  ramMinMb: number;
  ramMaxMb: number;
  jvmArgs: string;
  javaPath: string | null;
  fullscreen: boolean;
  windowWidth: number | null | string;
  windowHeight: number | null | string;
  autoConnect: boolean;
  minimizeWhilePlaying: boolean;
  openLogsOnLaunch: boolean;
  gameDir: string | null;
  betaChannel: boolean;
  personalModsEnabled: boolean;
  [k: string]: unknown;
};

export const DEFAULT_WIDTH = 1280;
export const DEFAULT_HEIGHT = 720;

export function gigabytes(mb: number): string {
  return `${(mb / 1024).toFixed(1).replace('.', ',').replace(/,0$/, '')} Go`;
}

export const withRamMax = (s: Settings, mb: number): Settings => ({ ...s, ramMaxMb: mb, ramMinMb: Math.min(s.ramMinMb, mb) });
export const withRamMin = (s: Settings, mb: number): Settings => ({ ...s, ramMinMb: mb, ramMaxMb: Math.max(s.ramMaxMb, mb) });

function size(v: unknown, fallback: number): number {
  const n = typeof v === 'string' ? (v.trim() === '' ? 0 : Number(v)) : typeof v === 'number' ? v : 0;
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}
function path(v: unknown): string | null {
  const t = typeof v === 'string' ? v.trim() : '';
  return t === '' ? null : t;
}

export function normalised(s: Settings): Settings {
  return {
    ...s,
    windowWidth: size(s.windowWidth, DEFAULT_WIDTH),
    windowHeight: size(s.windowHeight, DEFAULT_HEIGHT),
    javaPath: path(s.javaPath),
    gameDir: path(s.gameDir),
  };
}

export const isDirty = (stored: Settings | null, working: Settings | null) =>
  stored !== null && working !== null && JSON.stringify(stored) !== JSON.stringify(working);

// Personal mods: the update notification texts.
export function updatesFound(count: number): string {
  return count > 0 ? `${count} ${count > 1 ? 'mises à jour disponibles' : 'mise à jour disponible'}.` : 'Tous les mods sont à jour.';
}
export function modsUpdated(names: string[]): string | null {
  if (names.length === 0) return null;
  return `${names.length} ${names.length > 1 ? 'mods mis à jour' : 'mod mis à jour'} : ${names.map(isolate).join(', ')}.`;
}

export type ModUpdate = { file: string; status: string; latest?: { version: string; type: string; minecraft: string[] } | null };
export type ModBadge =
  | { kind: 'button'; label: string; title: string }
  | { kind: 'badge'; label: string; tone: 'warn' | 'ok' | 'muted'; dot: boolean; title?: string }
  | null;

export function updateBadge(info: ModUpdate | undefined): ModBadge {
  if (!info) return null;
  const l = info.latest;
  switch (info.status) {
    case 'update':
      return l ? { kind: 'button', label: `Mise à jour ${l.version}${l.type !== 'release' ? ` (${l.type})` : ''}`, title: `Minecraft ${l.minecraft.join(', ')}` } : null;
    case 'not-yet':
      return l ? { kind: 'badge', label: 'Mise à jour pas encore pour ce Minecraft', tone: 'warn', dot: true, title: `Version ${l.version} : Minecraft ${l.minecraft.join(', ')}` } : null;
    case 'none':
      return { kind: 'badge', label: 'Rien sur Modrinth pour ce Minecraft', tone: 'warn', dot: true };
    case 'up-to-date':
      return { kind: 'badge', label: 'À jour', tone: 'ok', dot: false };
    case 'unknown':
      return { kind: 'badge', label: 'Hors Modrinth', tone: 'muted', dot: false, title: "Ce jar n'est pas sur Modrinth : impossible de vérifier." };
    default:
      return null;
  }
}
