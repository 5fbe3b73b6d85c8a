// What the editor sends when it saves, the checks made before sending, and the small
// derivations the panels show (card excerpt, season colour).
import type { Block } from '../article/types';
import { normalizeWebAddress } from './document';

export const TITLE_REQUIRED = 'Le titre est obligatoire.';
export const CARD_BUTTON_INCOMPLETE = 'Le bouton de la carte a besoin d’un texte et d’une adresse web valide.';
export const TITLE_PLACEHOLDER = 'Titre de l\'article';

// The service names articles with ASCII letters, digits and "-"; the core refuses any other
// slug, so an answer holding another one cannot name the saved article.
export const isArticleSlug = (value: unknown): value is string => typeof value === 'string' && /^[A-Za-z0-9-]+$/.test(value);

export type CardFields = {
  buttonLabel: string;
  buttonUrl: string;
  applicationsOn: boolean;
  open: boolean;
  deadline: string;
};

export type Applications = { open: boolean; deadline: string | null } | null;
export type CardButton = { label: string; url: string } | null;
export type Payload = {
  title: string;
  image: string | null;
  blocks: Block[];
  card: { button: CardButton; applications: Applications } | null;
};

export type PayloadCheck = { ok: true; payload: Payload } | { ok: false; error: string; openSettings: boolean };

export function applicationsOf(fields: CardFields): Applications {
  if (!fields.applicationsOn) return null;
  return { open: fields.open, deadline: fields.open && fields.deadline ? fields.deadline : null };
}

export function buildPayload(title: string, image: string | null, blocks: Block[], fields: CardFields): PayloadCheck {
  const trimmed = title.trim();
  if (!trimmed) return { ok: false, error: TITLE_REQUIRED, openSettings: false };
  let button: CardButton = null;
  const label = fields.buttonLabel.trim();
  if (label || fields.buttonUrl.trim()) {
    const url = normalizeWebAddress(fields.buttonUrl);
    if (!label || !url) return { ok: false, error: CARD_BUTTON_INCOMPLETE, openSettings: true };
    button = { label, url };
  }
  const applications = applicationsOf(fields);
  const card = button || applications ? { button, applications } : null;
  return { ok: true, payload: { title: trimmed, image, blocks, card } };
}

// The card's button as the preview shows it: only a complete one.
export function previewButton(fields: CardFields): CardButton {
  const label = fields.buttonLabel.trim();
  const url = normalizeWebAddress(fields.buttonUrl);
  return label && url ? { label, url } : null;
}

const EXCERPT_LENGTH = 180;

export function excerpt(blocks: Block[]): string | null {
  const first = blocks.find((b) => b.t === 'paragraph') as { children?: unknown } | undefined;
  if (!first) return null;
  const text = flatText(first.children).trim();
  if (!text) return null;
  // Counted in code points, so an emoji is never cut in half.
  const points = Array.from(text);
  if (points.length <= EXCERPT_LENGTH) return text;
  return points.slice(0, EXCERPT_LENGTH).join('').trimEnd() + '…';
}

function flatText(elements: unknown): string {
  if (!Array.isArray(elements)) return '';
  return elements
    .map((el) => {
      if (typeof el !== 'object' || el === null) return '';
      const e = el as Record<string, unknown>;
      if ((e.t === 'text' || e.t === 'code') && typeof e.text === 'string') return e.text;
      if (e.t === 'br') return ' ';
      return flatText(e.children);
    })
    .join('');
}

export const DEFAULT_SEASON_COLOR = '#6b63ee';

export function seasonColor(text: string): string {
  return '#' + text.trim().replace(/^#/, '').toLowerCase();
}

export const isSeasonColor = (color: string) => /^#[0-9a-f]{6}$/.test(color);
