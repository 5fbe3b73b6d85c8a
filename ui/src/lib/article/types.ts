// The article body: a list of blocks, each naming its kind in "t". Readers take what they
// know and skip the rest, so every field is optional here.
export type Inline =
  | { t: 'text'; text: string }
  | { t: 'code'; text: string }
  | { t: 'br' }
  | { t: 'strong'; children: Inline[] }
  | { t: 'em'; children: Inline[] }
  | { t: 'link'; href: string; children: Inline[] }
  | { t: string; [k: string]: unknown };

export type Player = { uuid: string; username?: string | null };
export type ImageLayout = 'full' | 'center' | 'left' | 'right' | 'portrait';

export type EpisodeBlock = {
  t: 'episode';
  number: number;
  kind?: string | null;
  twist?: string | null;
  votes?: { target: Player; count: number }[];
  ballots?: { voter: Player; target: Player; tiebreak?: boolean }[];
  eliminated?: Player[];
  block?: Player[];
  patron?: Player | null;
  veto?: { winner: Player | null; used: boolean; saved: Player | null; added: Player | null } | null;
  coupDEtat?: { newPatron: string | null; deposedPatron: string | null } | null;
  kamikaze?: { saved: Player } | null;
  chain?: { designated: Player[]; winner: Player | null } | null;
  championEra?: boolean | null;
  finalChallenge?: { finalist: Player; companion: Player | null } | null;
};

export type PlayersEntry = { uuid: string; username?: string | null; label?: string; badge?: string | null };

export type Block =
  | { t: 'paragraph'; children: Inline[] }
  | { t: 'heading'; level: number; children: Inline[] }
  | { t: 'list'; ordered: boolean; items: Inline[][] }
  | { t: 'quote'; children: Inline[] }
  | { t: 'rule' }
  | { t: 'image'; src: string; alt?: string; layout?: string }
  | { t: 'button'; label: string; url: string }
  | { t: 'players'; players: PlayersEntry[] }
  | EpisodeBlock
  | { t: string; [k: string]: unknown };

export type OpenLink = (url: string) => void;
