// The article being written, kept in the page's session storage while it has changes not
// saved. When the web process dies the launcher loads the page again: the session storage
// outlives the page, so the editor comes back with the text where the player left it.
import type { FromView } from '../app/access';
import type { DocNode } from './document';
import type { CardFields } from './payload';

export const KEPT_DRAFT_KEY = 'ov-editor-draft';

// What the editor itself keeps: its fields and its body's document.
export type DraftBody = {
  slug: string | null;
  title: string;
  cover: string | null;
  card: CardFields;
  doc: DocNode;
};

// The body, with whose it is and where the editor returns to.
export type KeptDraft = DraftBody & { account: string; from: FromView };

// Given to the editor: the draft it opens with (none but after a reload), and its keeping.
export type DraftKeeper = {
  kept: DraftBody | null;
  keep(body: DraftBody): void;
  forget(): void;
};

export type DraftStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

const FROM_VIEWS: FromView[] = ['archive', 'seasons', 'journey', 'home'];
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string';

function isCard(v: unknown): v is CardFields {
  return isObject(v) && isText(v.buttonLabel) && isText(v.buttonUrl) && typeof v.applicationsOn === 'boolean' &&
    typeof v.open === 'boolean' && isText(v.deadline);
}

function asKept(v: unknown): KeptDraft | null {
  if (!isObject(v)) return null;
  const { account, from, slug, title, cover, card, doc } = v;
  if (!isText(account) || !FROM_VIEWS.includes(from as FromView) || !(slug === null || isText(slug))) return null;
  if (!isText(title) || !(cover === null || isText(cover)) || !isCard(card)) return null;
  if (!isObject(doc) || doc.type !== 'doc') return null;
  return { account, from: from as FromView, slug, title, cover, card, doc: doc as DocNode };
}

// The kept draft, or null when there is none or it cannot be read. A refused storage counts
// as an empty one.
export function readKeptDraft(storage: DraftStorage | null): KeptDraft | null {
  try {
    const text = storage?.getItem(KEPT_DRAFT_KEY);
    return text ? asKept(JSON.parse(text)) : null;
  } catch {
    return null;
  }
}

export function writeKeptDraft(storage: DraftStorage | null, draft: KeptDraft) {
  try {
    storage?.setItem(KEPT_DRAFT_KEY, JSON.stringify(draft));
  } catch {
    // A full or refused storage: an older text must not come back as the current one.
    forgetKeptDraft(storage);
  }
}

export function forgetKeptDraft(storage: DraftStorage | null) {
  try {
    storage?.removeItem(KEPT_DRAFT_KEY);
  } catch {
    // Nothing to forget in a refused storage.
  }
}

export function pageSessionStorage(): DraftStorage | null {
  try {
    return typeof sessionStorage === 'undefined' ? null : sessionStorage;
  } catch {
    return null;
  }
}
