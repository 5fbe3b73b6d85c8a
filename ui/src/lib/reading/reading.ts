// What the reading screens derive from the loaded content.
import { formatDate, plural } from '../format';

export type Listing = {
  slug: string;
  title: string;
  summary?: string | null;
  image?: string | null;
  date?: string | null;
  updatedAt?: string | null;
  views?: number | null;
  season?: number | null;
  seasonInfo?: { name?: string | null; color?: string | null; winner?: { uuid: string; username?: string | null } | null } | null;
  button?: { label: string; url: string } | null;
  applications?: { open: boolean; deadline?: string | null } | null;
};

export type CardItem = {
  title: string;
  text?: string | null;
  image?: string | null;
  article?: string | null;
  button?: { label: string; url: string } | null;
  applications?: { open: boolean; deadline?: string | null } | null;
};

export const homeColumns = (width: number) => Math.min(4, Math.max(2, Math.floor((width + 16) / 276)));

export function splitFeed<T>(feed: T[] | null, columns: number): { hero: T | null; cards: T[]; rest: T[] } {
  const list = feed ?? [];
  return { hero: list[0] ?? null, cards: list.slice(1, 1 + columns), rest: list.slice(1 + columns) };
}

const isListing = (v: unknown): v is Listing => typeof v === 'object' && v !== null && typeof (v as Listing).slug === 'string';
const isNews = (l: Listing) => l.season === null || l.season === undefined;

export const newsOf = (list: unknown[] | null) => (list === null ? null : list.filter(isListing).filter(isNews));
export const seasonDraftsOf = (list: unknown[]) => list.filter(isListing).filter((l) => !isNews(l));
export function seasonsOf(list: unknown[] | null): Listing[] | null {
  if (list === null) return null;
  return list.filter(isListing).filter((l) => !isNews(l)).sort((a, b) => (b.season ?? 0) - (a.season ?? 0));
}

export function cardOf(l: Listing): CardItem {
  return { title: l.title, text: l.summary, image: l.image, article: l.slug, button: l.button, applications: l.applications };
}

export function viewsLabel(views: number): string {
  return `${views} ${views > 1 ? 'vues' : 'vue'}`;
}

// Journey
export type SeasonSummary = {
  seasonNumber: number;
  name?: string | null;
  color?: string | null;
  status?: string | null;
  finalPosition?: number | null;
  eliminated?: boolean | null;
  jury?: boolean | null;
  eliminationEpisode?: number | null;
  playerCount?: number | null;
  episodeCount?: number | null;
  finishedDate?: string | null;
  highlights?: { patron?: number; vetoWins?: number; onBlock?: number; votesReceived?: number } | null;
};
export type Profile = { rank?: string | null; stats?: { seasonsPlayed?: number; wins?: number } | null; seasons?: SeasonSummary[] | null };

const n = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function journeyFigures(profile: Profile): { value: number; label: string; gold?: boolean }[] {
  const seasons = profile.seasons ?? [];
  const played = n(profile.stats?.seasonsPlayed);
  const wins = n(profile.stats?.wins);
  const finals = seasons.filter((s) => s.finalPosition === 1 || s.finalPosition === 2).length;
  const patron = seasons.reduce((sum, s) => sum + n(s.highlights?.patron), 0);
  return [
    { value: played, label: played > 1 ? 'Saisons jouées' : 'Saison jouée' },
    { value: wins, label: wins > 1 ? 'Victoires' : 'Victoire', gold: wins > 0 },
    { value: finals, label: finals > 1 ? 'Finales' : 'Finale' },
    { value: patron, label: 'Fois Patron' },
  ];
}

export function detailsLine(s: SeasonSummary): string {
  const parts: string[] = [];
  if (n(s.playerCount) > 0) parts.push(`${s.playerCount} joueurs`);
  if (n(s.episodeCount) > 0) parts.push(plural(n(s.episodeCount), 'épisode'));
  if (s.eliminated && s.finalPosition !== 2 && s.eliminationEpisode != null) parts.push(`éliminé à l'épisode ${s.eliminationEpisode}`);
  const finished = s.finishedDate ? formatDate(s.finishedDate) : '';
  if (finished) parts.push(finished);
  return parts.join(' · ');
}

export function outcome(s: SeasonSummary): { text: string; tone: 'gold' | 'danger' | 'plain' } {
  const jury = s.jury ? ' · Jury' : '';
  if (s.finalPosition === 1) return { text: 'Gagnant', tone: 'gold' };
  if (s.finalPosition === 2) return { text: 'Finaliste', tone: 'plain' };
  if (s.eliminated) return { text: `Éliminé${jury}`, tone: 'danger' };
  if (s.status === 'FINISHED') return { text: `Terminé${jury}`, tone: 'plain' };
  return { text: 'En cours', tone: 'plain' };
}

export function place(s: SeasonSummary): { text: string; of: string | null } | null {
  if (s.finalPosition == null) return null;
  return { text: s.finalPosition === 1 ? '1er' : `${s.finalPosition}e`, of: n(s.playerCount) > 0 ? `sur ${s.playerCount}` : null };
}

export function highlightsOf(s: SeasonSummary): { value: number; label: string }[] {
  const h = s.highlights ?? {};
  return [
    { value: n(h.patron), label: 'Patron' },
    { value: n(h.vetoWins), label: n(h.vetoWins) > 1 ? 'Vetos' : 'Veto' },
    { value: n(h.onBlock), label: 'Sur le bloc' },
    { value: n(h.votesReceived), label: n(h.votesReceived) > 1 ? 'Voix reçues' : 'Voix reçue' },
  ];
}

export function seasonLinkShown(s: SeasonSummary, slugs: string[] | null, rank: string | null | undefined): boolean {
  return (slugs ?? []).includes(`season-${s.seasonNumber}`) || (rank != null && s.status === 'FINISHED');
}
