// What the publication card shows and allows, derived from the modpack's administration view.
import { plural } from '../format';

export type Audience = 'all' | 'staff' | 'host';
export type Bump = 'patch' | 'minor' | 'major';
export type AdminMod = {
  id: string;
  name: string;
  version: string;
  file: string;
  size: number;
  audience: Audience;
  compatible: boolean | null;
  minecraft: string;
  updateChannel: 'any' | 'release' | null;
  provides?: string[];
};
export type DependencyIssue = { mod: string; dependency: string; kind: string; found: string; range: string };
export type Published = { version: string; minecraftVersion: string; fabricLoaderVersion: string } | null;
export type AdminModpack = {
  draft: { minecraftVersion: string | null; mods: AdminMod[] };
  configs: { path: string; content: string }[];
  dependencyIssues: DependencyIssue[];
  release: Published;
  beta: Published;
  unpublished: { beta: boolean; release: boolean };
  versioning: {
    defaultBeta: boolean;
    defaultBump: Bump;
    hasRelease: boolean;
    options: Record<Bump, { beta: string; release: string }>;
  } | null;
};

export const NO_MINECRAFT = 'Choisissez une version de Minecraft.';
export const STATE_UNPUBLISHED = '● Modifications non publiées';
export const STATE_BETA_NOT_FOR_ALL = '● Bêta pas encore publiée pour tous';
export const STATE_SAME = '● Brouillon identique';

export function publicationChoice(view: AdminModpack | null, betaChoice: boolean | null, bumpChoice: Bump | null) {
  const beta = betaChoice ?? view?.versioning?.defaultBeta ?? true;
  const bump: Bump = bumpChoice ?? view?.versioning?.defaultBump ?? 'patch';
  const option = view?.versioning?.options?.[bump];
  const next = (beta ? option?.beta : option?.release) ?? null;
  return { beta, bump, next };
}

export function nothingToPublish(view: AdminModpack | null, beta: boolean): boolean {
  if (!view) return false;
  return !(beta ? view.unpublished?.beta : view.unpublished?.release);
}

export function publicationState(view: AdminModpack | null, beta: boolean): string {
  if (!nothingToPublish(view, beta)) return STATE_UNPUBLISHED;
  return beta && view?.unpublished?.release ? STATE_BETA_NOT_FOR_ALL : STATE_SAME;
}

export function blockingMessage(view: AdminModpack): string | null {
  const version = view.draft.minecraftVersion;
  if (!version) return NO_MINECRAFT;
  const incompatible = view.draft.mods.filter((m) => m.compatible === false).map((m) => m.name);
  if (incompatible.length) return `Incompatible avec Minecraft ${version} : ${incompatible.join(', ')}.`;
  const missing = [...new Set((view.dependencyIssues ?? []).map((d) => d.dependency))];
  if (missing.length) return `Il manque des dépendances (${missing.join(', ')}) : Minecraft ne démarrerait pas.`;
  return null;
}

export function confirmationText(view: AdminModpack, beta: boolean, next: string | null): string {
  const count = plural(view.draft.mods.length, 'mod');
  const version = view.draft.minecraftVersion ?? '';
  return beta
    ? `Publier la bêta ${next} (Minecraft ${version}, ${count}) ? Seuls les hosts pourront l'installer.`
    : `Publier la version ${next} pour tous (Minecraft ${version}, ${count}) ? Chaque joueur mettra à jour son installation à son prochain lancement.`;
}

// The line of a dependency issue, cut where the dependency's name is set in bold.
export function dependencySentence(issue: DependencyIssue) {
  const range = issue.range ? ` (version ${issue.range})` : '';
  const reason =
    issue.kind === 'missing'
      ? 'ce mod est absent.'
      : issue.kind === 'audience'
        ? `ce mod est dans un onglet plus restreint : déplacez-le vers un onglet que reçoivent aussi ceux qui ont ${issue.mod}.`
        : `version présente : ${issue.found}.`;
  return { lead: `${issue.mod} a besoin de `, dependency: issue.dependency, rest: `${range} — ${reason}` };
}

export type McVersion = { id: string; type: string };

// The version list's options: the empty choice first, then the draft's version when the list
// lacks it, marked as a snapshot.
export function minecraftOptions(versions: McVersion[], draft: string | null) {
  const list = draft && !versions.some((v) => v.id === draft) ? [{ id: draft, type: 'snapshot' }, ...versions] : versions;
  return [
    { value: '', label: 'Choisir une version…' },
    ...list.map((v) => ({ value: v.id, label: v.type === 'snapshot' ? `${v.id} (snapshot)` : v.id })),
  ];
}
