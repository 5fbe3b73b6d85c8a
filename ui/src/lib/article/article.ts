// Pure helpers of the article renderer: segments, safe addresses, short months, banners.
import type { Block, EpisodeBlock, ImageLayout } from './types';

export const UNKNOWN_PLAYER = 'Joueur inconnu';

export type Segment =
  | { kind: 'prose'; blocks: Block[] }
  | { kind: 'players'; block: Block }
  | { kind: 'episodes'; episodes: EpisodeBlock[] };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

export function segmentBody(blocks: unknown): Segment[] {
  const segments: Segment[] = [];
  if (!Array.isArray(blocks)) return segments;
  for (const block of blocks) {
    if (!isObject(block)) continue;
    const last = segments[segments.length - 1];
    if (block.t === 'players') segments.push({ kind: 'players', block: block as Block });
    else if (block.t === 'episode') {
      if (last?.kind === 'episodes') last.episodes.push(block as EpisodeBlock);
      else segments.push({ kind: 'episodes', episodes: [block as EpisodeBlock] });
    } else if (last?.kind === 'prose') last.blocks.push(block as Block);
    else segments.push({ kind: 'prose', blocks: [block as Block] });
  }
  return segments;
}

// Only web addresses become links or buttons: nothing else may navigate or run script.
export function isWebAddress(url: unknown): url is string {
  return typeof url === 'string' && (url.startsWith('http://') || url.startsWith('https://'));
}

// Pictures load only from the web or from the community's content path, in the editor as in
// the reader: another scheme (a data address above all) could hold an image of gigabytes.
const CONTENT_IMAGES = '/content/images/';
// What the editor takes as a web address: http or https in any case, no white space.
export const WEB_ADDRESS = /^https?:\/\/\S+$/i;
export function isPictureAddress(src: unknown): src is string {
  return typeof src === 'string' && (WEB_ADDRESS.test(src) || src.startsWith(CONTENT_IMAGES));
}

const LAYOUTS: ImageLayout[] = ['full', 'center', 'left', 'right', 'portrait'];
export function imageLayout(layout: unknown): ImageLayout {
  return LAYOUTS.includes(layout as ImageLayout) ? (layout as ImageLayout) : 'full';
}

const SHORT_MONTHS: Record<string, string> = {
  janvier: 'janv.',
  février: 'févr.',
  avril: 'avr.',
  juillet: 'juil.',
  septembre: 'sept.',
  octobre: 'oct.',
  novembre: 'nov.',
  décembre: 'déc.',
};

export function shortDate(label: string): string {
  return label.replace(/[a-zéû]+/i, (word) => SHORT_MONTHS[word.toLowerCase()] ?? word);
}

const SEASON_GRADIENTS = [
  'linear-gradient(to bottom right, var(--color-ov-blue), var(--color-ov-violet))',
  'linear-gradient(to bottom right, var(--color-ov-indigo), var(--color-ov-violet))',
  'linear-gradient(to bottom right, var(--color-ov-blue), var(--color-ov-indigo))',
  'linear-gradient(to bottom right, var(--color-ov-violet), var(--color-ov-blue))',
];

export function generatedBackground(generated: { color: string | null; season: number } | null): string | null {
  if (!generated) return null;
  if (generated.color) {
    return `linear-gradient(135deg in oklab, ${generated.color}, color-mix(in oklab, ${generated.color} 40%, #131322))`;
  }
  const index = ((((generated.season - 1) % 4) + 4) % 4) || 0;
  return SEASON_GRADIENTS[index];
}

export function playerName(player: { username?: string | null } | null | undefined): string {
  return player?.username || UNKNOWN_PLAYER;
}
