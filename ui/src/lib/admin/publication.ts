// What the publication card shows and allows, derived from the modpack's administration view.
import { plural } from '../format';
import { isolate } from '../isolate';

export type Audience = 'all' | 'staff' | 'host';
export type Bump = 'patch' | 'minor' | 'major';
export type AdminMod = {
  id: string;
  name: string;
  version: string;
  file: string;
  size: number;
  sha256?: string;
  audience: Audience;
  compatible: boolean | null;
  minecraft: string;
  updateChannel: 'any' | 'release' | null;
  provides?: string[];
};
export type DependencyIssue = { mod: string; dependency: string; kind: string; found: string; range: string };
// A published mod as the view lists it.
export type PublishedMod = { id: string; name: string; version: string; sha256?: string; audience?: string };
export type Published = { version: string; minecraftVersion: string; fabricLoaderVersion: string; mods?: PublishedMod[] } | null;
export type AdminModpack = {
  draft: { minecraftVersion: string | null; fabricLoaderVersion?: string | null; mods: AdminMod[] };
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
  const incompatible = view.draft.mods.filter((m) => m.compatible === false).map((m) => isolate(m.name));
  if (incompatible.length) return `Incompatible avec Minecraft ${version} : ${incompatible.join(', ')}.`;
  const missing = [...new Set((view.dependencyIssues ?? []).map((d) => d.dependency))].map(isolate);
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

const AUDIENCE_LABELS: Record<string, string> = { all: 'Tous', staff: 'Staff', host: 'Hosts' };

export type ModChange = { name: string; change: string };
export type PublicationChanges = {
  against: string; // "la release 1.4.2", "la bêta 1.5.0-beta.1"
  added: string[];
  removed: string[];
  changed: ModChange[];
};

// What the publication changes against what that channel's players last received (a beta
// against the last beta, else the release): mods added, removed and changed (version, jar or
// tab). None when nothing was published or the view does not list what was.
export function publicationChanges(view: AdminModpack, beta: boolean): PublicationChanges | null {
  const published = beta ? (view.beta ?? view.release) : view.release;
  if (!published?.mods) return null;
  const against = `${published === view.beta ? 'la bêta' : 'la release'} ${published.version}`;
  const before = new Map(published.mods.map((m) => [m.id, m]));
  const now = new Set(view.draft.mods.map((m) => m.id));
  const changed: ModChange[] = [];
  for (const mod of view.draft.mods) {
    const old = before.get(mod.id);
    if (!old) continue;
    const parts: string[] = [];
    if (old.version !== mod.version) parts.push(`${isolate(old.version)} → ${isolate(mod.version)}`);
    else if (old.sha256 && mod.sha256 && old.sha256.toLowerCase() !== mod.sha256.toLowerCase()) parts.push('autre jar');
    if (old.audience && old.audience !== mod.audience) parts.push(`${AUDIENCE_LABELS[old.audience] ?? old.audience} → ${AUDIENCE_LABELS[mod.audience] ?? mod.audience}`);
    if (parts.length) changed.push({ name: mod.name, change: parts.join(', ') });
  }
  return {
    against,
    added: view.draft.mods.filter((m) => !before.has(m.id)).map((m) => m.name),
    removed: published.mods.filter((m) => !now.has(m.id)).map((m) => m.name),
    changed,
  };
}

// The line of a dependency issue, cut where the dependency's name is set in bold.
export function dependencySentence(issue: DependencyIssue) {
  const range = issue.range ? ` (version ${issue.range})` : '';
  const reason =
    issue.kind === 'missing'
      ? 'ce mod est absent.'
      : issue.kind === 'audience'
        ? `ce mod est dans un onglet plus restreint : déplacez-le vers un onglet que reçoivent aussi ceux qui ont ${isolate(issue.mod)}.`
        : `version présente : ${isolate(issue.found)}.`;
  return { lead: `${isolate(issue.mod)} a besoin de `, dependency: issue.dependency, rest: `${range} — ${reason}` };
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
