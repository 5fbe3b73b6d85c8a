// The play button's texts and states, and the progress display as a reducer.
import type { GameState, GameStatus } from '../stores/game';

export function playLabel(install: string | null, phase: string): string {
  if (phase === 'running') return 'En cours…';
  if (install === 'not_installed') return 'Installer';
  if (install === 'update_available') return 'Mettre à jour';
  if (install === 'unavailable') return 'Indisponible';
  return 'Jouer';
}

export const smallLabel = (label: string) => label.length > 9;

export function playDisabled(s: Pick<GameState, 'status' | 'phase'>, canPlay: boolean, finishing: boolean): boolean {
  return !canPlay || s.phase !== 'idle' || finishing || s.status === null || s.status.install === 'unavailable';
}

const label = (version: string | null, revision: number | null) => (version ? `v${version}` : `n°${revision}`);

export function versionLine(status: GameStatus | null): string | null {
  if (!status || status.revision == null) return null;
  const target = label(status.version, status.revision);
  const installed = status.installedRevision == null ? target : label(status.installedVersion, status.installedRevision);
  return status.install === 'update_available' ? `${installed} → ${target}` : installed;
}

export type MessageLine =
  | { kind: 'error'; text: string; logs: true }
  | { kind: 'crash'; text: string; logs: true }
  | { kind: 'muted'; text: string; logs: false }
  | null;

export function messageLine(s: Pick<GameState, 'status' | 'error' | 'crash'>, canPlay: boolean): MessageLine {
  if (s.error) return { kind: 'error', text: s.error, logs: true };
  if (s.crash) {
    const code = s.crash.code != null ? ` (code ${s.crash.code})` : '';
    return { kind: 'crash', text: `Minecraft s'est arrêté de façon inattendue${code}. `, logs: true };
  }
  if (!canPlay) return { kind: 'muted', text: 'Réservé aux joueurs de la saison en cours.', logs: false };
  if (s.status?.install === 'unavailable' && s.status.message) return { kind: 'muted', text: s.status.message, logs: false };
  return null;
}

// Progress display: the shown percentage follows the store's, never goes back, runs to 100
// when the preparation ends and is held there a moment.
export type Progress = { shown: number; finishing: boolean; goal: number | null; final: boolean };
export const TAU_MS = 450;
export const TAU_FINAL_MS = 200;
export const HOLD_MS = 250;

export const initialProgress: Progress = { shown: 0, finishing: false, goal: null, final: false };

export function retarget(p: Progress, s: Pick<GameState, 'phase' | 'progress' | 'error' | 'crash'>, reducedMotion: boolean): Progress {
  const shown = p.shown;
  if (
    (s.phase === 'idle' && (s.error !== null || s.crash !== null || shown === 0 || shown >= 100)) ||
    (s.phase === 'running' && s.progress === null)
  )
    return initialProgress;
  const final = s.phase !== 'preparing';
  const goal = final ? 100 : (s.progress?.percent ?? 0);
  if (goal <= shown) return { shown, finishing: final ? false : p.finishing, goal: null, final };
  if (reducedMotion) return { shown: goal, finishing: false, goal: null, final };
  return { shown, finishing: final ? true : p.finishing, goal, final };
}

// One display frame; `done` says the goal is reached (the caller clears finishing after HOLD_MS).
export function step(p: Progress, dt: number): Progress & { done: boolean } {
  if (p.goal === null) return { ...p, done: true };
  const tau = p.final ? TAU_FINAL_MS : TAU_MS;
  const shown = p.shown + (p.goal - p.shown) * (1 - Math.exp(-dt / tau));
  if (p.goal - shown < 0.05) return { ...p, shown: p.goal, goal: null, done: true };
  return { ...p, shown, done: false };
}
