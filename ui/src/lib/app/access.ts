// What the community profile allows, and where an opened article or editor returns to.

export type CommunityProfile = {
  rank?: string | null;
  panelAccess?: boolean;
  inActiveSeason?: boolean;
  seasons?: unknown;
  stats?: unknown;
};

export type FromView = 'archive' | 'seasons' | 'journey' | 'home';
export type View =
  | { name: 'home' | 'archive' | 'seasons' | 'journey' | 'logs' | 'settings' | 'admin' }
  | { name: 'article'; slug: string; from: FromView }
  | { name: 'editor'; slug: string | null; from: FromView };

export function rank(profile: CommunityProfile | null): string | null {
  return typeof profile?.rank === 'string' ? profile.rank : null;
}

export function panelAccess(profile: CommunityProfile | null): boolean {
  return profile?.panelAccess === true;
}

// A player whose profile could not be read may still play; one still loading may not.
export function canPlay(profile: CommunityProfile | null, profileFailed: boolean): boolean {
  if (profile) return rank(profile) !== null || profile.inActiveSeason === true;
  return profileFailed;
}

function keptFrom(name: string): FromView {
  return name === 'archive' || name === 'seasons' || name === 'journey' ? name : 'home';
}

export function articleFrom(current: View): FromView {
  return keptFrom(current.name);
}

export function editorFrom(current: View): FromView {
  return current.name === 'article' ? keptFrom(current.from) : keptFrom(current.name);
}
