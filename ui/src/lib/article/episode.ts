// What an episode sheet shows, derived from its data alone.
import type { EpisodeBlock, Player } from './types';

export type TwistKey = 'chain' | 'red' | 'invisible' | 'coup' | 'kamikaze' | 'champions' | 'final';
export type Tone = 'gold' | 'danger' | 'brand' | 'violet';
export type Twist = { key: TwistKey; label: string; tone: Tone; headline: string; description: string | null };

export const TWISTS: Record<TwistKey, Twist> = {
  chain: { key: 'chain', label: 'Réaction en chaîne', tone: 'gold', headline: "Sélection séquentielle des joueurs jusqu'à élimination.", description: null },
  red: { key: 'red', label: 'Semaine rouge', tone: 'danger', headline: '3 joueurs en danger, vote inversé, 2 éliminations.', description: null },
  invisible: { key: 'invisible', label: 'Semaine invisible', tone: 'brand', headline: 'Tous les challenges sont invisibles.', description: null },
  coup: {
    key: 'coup',
    label: "Coup d'État",
    tone: 'gold',
    headline: "Le détenteur destitue le Patron de l'épisode et devient lui-même Patron.",
    description: "L'épisode est rejoué depuis la mise en danger, avec des délais raccourcis. L'ancien Patron ne peut pas être mis en danger.",
  },
  kamikaze: {
    key: 'kamikaze',
    label: 'Kamikaze',
    tone: 'gold',
    headline: "Évincé, le détenteur désigne le joueur qu'il emporte avec lui : les deux partent sur une épreuve de rédemption.",
    description: "Le perdant de l'épreuve est éliminé. Le Patron de l'épisode et le gagnant du veto ne peuvent pas être choisis.",
  },
  champions: {
    key: 'champions',
    label: 'Ère des champions',
    tone: 'violet',
    headline: 'La phase finale de la saison : les perdants des challenges Champions sont mis sur le bloc.',
    description: 'Les avantages Tournevis, Block et Coup d\'État expirent à l\'entrée de cette ère.',
  },
  final: {
    key: 'final',
    label: 'Épreuve finale',
    tone: 'brand',
    headline: 'Son gagnant devient finaliste et choisit son compagnon pour la finale.',
    description: 'Les deux autres joueurs sont éliminés et rejoignent le jury.',
  },
};

// The free twist text: a known chip, else a badge showing the text itself.
export function twistOf(text: string | null | undefined):
  | { chip: Twist }
  | { badge: string; tone: 'danger' | 'gold' | 'brand' }
  | null {
  if (!text) return null;
  const lower = text.toLowerCase();
  if (lower.includes('rouge')) return { chip: TWISTS.red };
  if (lower.includes('cha')) return { chip: TWISTS.chain };
  if (lower.includes('invisible')) return { chip: TWISTS.invisible };
  return { badge: text, tone: 'brand' };
}

export function chipsOf(episode: EpisodeBlock): Twist[] {
  const chips: Twist[] = [];
  if (episode.coupDEtat) chips.push(TWISTS.coup);
  if (episode.kamikaze) chips.push(TWISTS.kamikaze);
  if (episode.championEra === true) chips.push(TWISTS.champions);
  if (episode.finalChallenge) chips.push(TWISTS.final);
  return chips;
}

export type Mode = 'duel' | 'keep' | 'none';

export type Derived = {
  mode: Mode;
  eliminated: Set<string>;
  otherEliminated: Player[];
  blockShown: boolean;
  hasChain: boolean;
  finaleVote: boolean;
  highlighted: string | null;
  goldHighlight: boolean;
};

export function derive(episode: EpisodeBlock): Derived {
  const votes = episode.votes ?? [];
  const eliminatedList = episode.eliminated ?? [];
  const mode: Mode = votes.length === 2 ? 'duel' : votes.length > 2 ? 'keep' : 'none';
  const targets = new Set(votes.map((v) => v.target?.uuid));
  const otherEliminated = mode === 'none' ? eliminatedList : eliminatedList.filter((p) => !targets.has(p.uuid));
  const finale = episode.kind === 'finale';
  const hasChain = !!episode.chain && (episode.chain.designated?.length ?? 0) > 0;
  const highlighted =
    finale && mode === 'duel' ? (votes[0]?.target?.uuid ?? null) : (episode.kamikaze?.saved?.uuid ?? null);
  return {
    mode,
    eliminated: new Set(eliminatedList.map((p) => p.uuid)),
    otherEliminated,
    blockShown: (episode.block?.length ?? 0) > 0 && !finale,
    hasChain,
    finaleVote: finale && mode === 'duel' && (episode.ballots?.length ?? 0) > 0,
    highlighted,
    goldHighlight: !!episode.kamikaze || hasChain,
  };
}

export type FactKey = 'chain' | 'duel' | 'patron' | 'coup' | 'block' | 'veto' | 'replacement' | 'kamikaze' | 'eliminated';

// The rows of the facts list, in their order.
export function factRows(episode: EpisodeBlock, d: Derived = derive(episode)): FactKey[] {
  const rows: FactKey[] = [];
  if (d.hasChain) {
    rows.push('chain');
    if (episode.chain?.winner) rows.push('duel');
  }
  if (episode.patron) rows.push('patron');
  if (episode.coupDEtat && (episode.coupDEtat.newPatron || episode.coupDEtat.deposedPatron)) rows.push('coup');
  if (d.blockShown) rows.push('block');
  if (episode.veto) {
    rows.push('veto');
    if (episode.veto.used && episode.veto.saved) rows.push('replacement');
  }
  if (episode.kamikaze) rows.push('kamikaze');
  if ((d.mode !== 'none' || d.hasChain) && d.otherEliminated.length > 0) rows.push('eliminated');
  return rows;
}

export type VoteGroup = { target: Player; voters: { voter: Player; tiebreak: boolean }[] };

export function voteGroups(episode: EpisodeBlock): VoteGroup[] {
  const groups: VoteGroup[] = [];
  const byUuid = new Map<string, VoteGroup>();
  const add = (target: Player) => {
    if (!target || byUuid.has(target.uuid)) return;
    const group = { target, voters: [] };
    byUuid.set(target.uuid, group);
    groups.push(group);
  };
  for (const v of episode.votes ?? []) add(v.target);
  for (const b of episode.ballots ?? []) add(b.target);
  for (const b of episode.ballots ?? []) byUuid.get(b.target?.uuid)?.voters.push({ voter: b.voter, tiebreak: b.tiebreak === true });
  return groups.filter((g) => g.voters.length > 0);
}

// Votes detail: under the bar for a two-way finale, "Choix du jury" for another finale,
// a closed disclosure otherwise.
export function votesDetail(episode: EpisodeBlock, d: Derived = derive(episode)): 'jury' | 'disclosure' | null {
  if ((episode.ballots?.length ?? 0) === 0 || d.finaleVote) return null;
  return episode.kind === 'finale' ? 'jury' : 'disclosure';
}

// Two columns of voters for the finale vote, by target.
export function finaleVoters(episode: EpisodeBlock): [Player[], Player[]] {
  const votes = episode.votes ?? [];
  const side = (uuid: string | undefined) =>
    (episode.ballots ?? []).filter((b) => b.target?.uuid === uuid).map((b) => b.voter);
  return [side(votes[0]?.target?.uuid), side(votes[1]?.target?.uuid)];
}

export function barShares(counts: number[]): number[] {
  const total = counts.reduce((a, b) => a + Math.max(0, b), 0);
  if (total <= 0) return counts.map(() => 1 / Math.max(1, counts.length));
  return counts.map((c) => Math.max(0, c) / total);
}
