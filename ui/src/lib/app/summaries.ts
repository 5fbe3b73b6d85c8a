// The two staff summaries shown once per page life after sign-in.
import { invoke } from '../bridge';
import { plural } from '../format';
import { pushToast, type ToastTone } from '../stores/toasts';

export const SUMMARY_MS = 9000;

type Notify = (message: string, tone: ToastTone, duration: number) => void;

const list = (v: unknown): Record<string, unknown>[] =>
  Array.isArray(v) ? v.filter((x): x is Record<string, unknown> => typeof x === 'object' && x !== null) : [];

export function globalModsText(incompatible: number, dependencies: number, updates: number) {
  const parts: string[] = [];
  if (incompatible) parts.push(plural(incompatible, 'mod incompatible', 'mods incompatibles'));
  if (dependencies)
    parts.push(plural(dependencies, 'mod avec une dépendance manquante', 'mods avec une dépendance manquante'));
  if (updates) parts.push(plural(updates, 'mise à jour disponible', 'mises à jour disponibles'));
  if (parts.length === 0) return null;
  return {
    message: `Mods globaux : ${parts.join(' · ')}.`,
    tone: (incompatible || dependencies ? 'danger' : 'neutral') as ToastTone,
  };
}

export function personalModsText(enabled: number, incompatible: number, updates: number) {
  let message = plural(enabled, 'mod personnel chargé', 'mods personnels chargés');
  if (incompatible) message += ` · ${plural(incompatible, 'incompatible')}`;
  if (updates) message += ` · ${plural(updates, 'mise à jour disponible', 'mises à jour disponibles')}`;
  return { message: `${message}.`, tone: (incompatible ? 'danger' : 'neutral') as ToastTone };
}

export function createSummaries(notify: Notify = pushToast) {
  let globalDone = false;
  let personalDone = false;

  return {
    // `modpack`: the answer of admin_get_modpack.
    async summarizeGlobalMods(modpack: unknown) {
      try {
        const draft = (modpack as { draft?: Record<string, unknown> } | null)?.draft;
        const mods = list(draft?.mods);
        // An empty draft does not use up the run.
        if (globalDone || mods.length === 0) return;
        globalDone = true;
        const incompatible = mods.filter((m) => m.compatible === false).length;
        const dependencies = new Set(list((modpack as { dependencyIssues?: unknown }).dependencyIssues).map((i) => i.mod))
          .size;
        let updates = 0;
        if (draft?.minecraftVersion) {
          const checked = await invoke<{ mods?: unknown }>('admin_check_updates').catch(() => null);
          updates = list(checked?.mods).filter((m) => m.status === 'update').length;
        }
        const summary = globalModsText(incompatible, dependencies, updates);
        if (summary) notify(summary.message, summary.tone, SUMMARY_MS);
      } catch {
        // A summary never disturbs the sign-in.
      }
    },

    async summarizePersonalMods() {
      if (personalDone) return;
      personalDone = true;
      try {
        const settings = await invoke<{ personalModsEnabled?: boolean }>('get_settings');
        if (settings?.personalModsEnabled === false) return;
        const enabled = list(await invoke('list_personal_mods')).filter((m) => m.enabled === true);
        if (enabled.length === 0) return;
        const files = new Set(enabled.map((m) => m.file));
        const incompatible = enabled.filter((m) => Array.isArray(m.issues) && m.issues.length > 0).length;
        const checked = await invoke('check_personal_mod_updates').catch(() => null);
        const updates = list(checked).filter((u) => u.status === 'update' && files.has(u.file)).length;
        const summary = personalModsText(enabled.length, incompatible, updates);
        notify(summary.message, summary.tone, SUMMARY_MS);
      } catch {
        // A summary never disturbs the sign-in.
      }
    },
  };
}

export type Summaries = ReturnType<typeof createSummaries>;
