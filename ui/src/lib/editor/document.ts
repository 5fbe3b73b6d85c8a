// The body editor works on a rich-text document; the service stores the block list. These are
// the two conversions, the reading of pasted plain text and of copied block nodes, and the
// web addresses the dialogs accept. Pure: no requests, no DOM.
import { WEB_ADDRESS, imageLayout, isPictureAddress } from '../article/article';
import type { Block, Inline, PlayersEntry } from '../article/types';

export { imageLayout };

export type Mark = { type: string; attrs?: Record<string, unknown> };
export type DocNode = {
  type: string;
  attrs?: Record<string, unknown>;
  content?: DocNode[];
  text?: string;
  marks?: Mark[];
};

export const ATOM_NODES = ['articleImage', 'articleButton', 'articlePlayers', 'seasonEpisode'] as const;
export type AtomNode = (typeof ATOM_NODES)[number];

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const textOf = (v: unknown): string => (typeof v === 'string' ? v : '');
const listOf = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

// ---- document → blocks

function inlineOf(node: DocNode): Inline[] {
  const out: Inline[] = [];
  for (const child of node.content ?? []) {
    if (child.type === 'hardBreak') {
      out.push({ t: 'br' });
      continue;
    }
    if (child.type !== 'text' || !child.text) continue;
    const marks = new Map((child.marks ?? []).map((m) => [m.type, m]));
    let run: Inline = marks.has('code') ? { t: 'code', text: child.text } : { t: 'text', text: child.text };
    if (marks.has('bold')) run = { t: 'strong', children: [run] };
    if (marks.has('italic')) run = { t: 'em', children: [run] };
    const link = marks.get('link');
    if (link) run = { t: 'link', href: textOf(link.attrs?.href), children: [run] };
    out.push(run);
  }
  return out;
}

function flatten(node: DocNode): Inline[] {
  const parts = (node.content ?? [])
    .map((child) => (child.type === 'paragraph' ? inlineOf(child) : flatten(child)))
    .filter((part) => part.length > 0);
  return parts.flatMap((part, i) => (i === 0 ? part : [{ t: 'br' } as Inline, ...part]));
}

export function blocksFromDocument(doc: DocNode): Block[] {
  const blocks: Block[] = [];
  for (const node of doc.content ?? []) {
    const a = node.attrs ?? {};
    switch (node.type) {
      case 'paragraph': {
        const children = inlineOf(node);
        if (children.length) blocks.push({ t: 'paragraph', children });
        break;
      }
      case 'heading':
        blocks.push({ t: 'heading', level: a.level === 3 ? 3 : 2, children: inlineOf(node) });
        break;
      case 'bulletList':
      case 'orderedList':
        blocks.push({ t: 'list', ordered: node.type === 'orderedList', items: (node.content ?? []).map(flatten) });
        break;
      case 'blockquote': {
        const children = flatten(node);
        if (children.length) blocks.push({ t: 'quote', children });
        break;
      }
      case 'horizontalRule':
        blocks.push({ t: 'rule' });
        break;
      case 'articleImage':
        blocks.push({ t: 'image', src: textOf(a.src), alt: textOf(a.alt), layout: imageLayout(a.layout) });
        break;
      case 'articleButton':
        blocks.push({ t: 'button', label: textOf(a.label), url: textOf(a.url) });
        break;
      case 'articlePlayers':
        blocks.push({ t: 'players', players: listOf(a.players) as PlayersEntry[] });
        break;
      case 'seasonEpisode':
        blocks.push({ t: 'episode', number: Number(a.number) });
        break;
    }
  }
  return blocks;
}

// ---- blocks → document

const MARK_ORDER = ['bold', 'italic', 'link'];

function textNodes(elements: unknown, gathered: Map<string, Mark> = new Map()): DocNode[] {
  const out: DocNode[] = [];
  for (const el of listOf(elements)) {
    if (!isObject(el)) continue;
    const withMarks = (text: string, marks: Mark[]): DocNode => (marks.length ? { type: 'text', text, marks } : { type: 'text', text });
    if (el.t === 'text' && typeof el.text === 'string' && el.text) {
      out.push(withMarks(el.text, MARK_ORDER.flatMap((m) => (gathered.has(m) ? [gathered.get(m)!] : []))));
    } else if (el.t === 'code' && typeof el.text === 'string' && el.text) {
      // The editor never combines code with another mark.
      out.push(withMarks(el.text, [{ type: 'code' }]));
    } else if (el.t === 'br') {
      out.push({ type: 'hardBreak' });
    } else if (el.t === 'strong' || el.t === 'em' || el.t === 'link') {
      const inner = new Map(gathered);
      if (el.t === 'strong') inner.set('bold', { type: 'bold' });
      else if (el.t === 'em') inner.set('italic', { type: 'italic' });
      else inner.set('link', { type: 'link', attrs: { href: textOf(el.href) } });
      out.push(...textNodes(el.children, inner));
    }
  }
  return out;
}

function paragraph(elements: unknown): DocNode {
  const content = textNodes(elements);
  return content.length ? { type: 'paragraph', content } : { type: 'paragraph' };
}

function nodeFromBlock(block: Record<string, unknown>): DocNode | null {
  switch (block.t) {
    case 'paragraph':
      return paragraph(block.children);
    case 'heading': {
      const content = textNodes(block.children);
      const attrs = { level: block.level === 3 ? 3 : 2 };
      return content.length ? { type: 'heading', attrs, content } : { type: 'heading', attrs };
    }
    case 'list':
      return {
        type: block.ordered === true ? 'orderedList' : 'bulletList',
        content: listOf(block.items).map((item) => ({ type: 'listItem', content: [paragraph(item)] })),
      };
    case 'quote':
      return { type: 'blockquote', content: [paragraph(block.children)] };
    case 'rule':
      return { type: 'horizontalRule' };
    case 'image':
      return {
        type: 'articleImage',
        attrs: { src: textOf(block.src), alt: textOf(block.alt), layout: typeof block.layout === 'string' ? block.layout : 'full' },
      };
    case 'button':
      return { type: 'articleButton', attrs: { label: textOf(block.label), url: textOf(block.url) } };
    case 'players':
      return { type: 'articlePlayers', attrs: { players: listOf(block.players).filter(isObject) } };
    case 'episode':
      return {
        type: 'seasonEpisode',
        attrs: { number: typeof block.number === 'number' ? block.number : 0, kind: textOf(block.kind) },
      };
  }
  return null;
}

export function documentFromBlocks(blocks: unknown): DocNode {
  const content = listOf(blocks)
    .filter(isObject)
    .map(nodeFromBlock)
    .filter((node): node is DocNode => node !== null)
    // An empty list has no item to type into: the editor's schema wants at least one.
    .filter((node) => !(node.type === 'bulletList' || node.type === 'orderedList') || node.content!.length > 0);
  return { type: 'doc', content: content.length ? content : [{ type: 'paragraph' }] };
}

// ---- pasted plain text

const INLINE_FORMS = /\*\*(.+?)\*\*|\*(.+?)\*|`(.+?)`|\[(.+?)\]\((https?:\/\/[^\s)]+)\)/gs;

export function parseInlineMarks(text: string): Inline[] {
  const out: Inline[] = [];
  let rest = 0;
  for (const m of text.matchAll(INLINE_FORMS)) {
    if (m.index > rest) out.push({ t: 'text', text: text.slice(rest, m.index) });
    if (m[1] !== undefined) out.push({ t: 'strong', children: parseInlineMarks(m[1]) });
    else if (m[2] !== undefined) out.push({ t: 'em', children: parseInlineMarks(m[2]) });
    else if (m[3] !== undefined) out.push({ t: 'code', text: m[3] });
    else out.push({ t: 'link', href: m[5], children: parseInlineMarks(m[4]) });
    rest = m.index + m[0].length;
  }
  if (rest < text.length) out.push({ t: 'text', text: text.slice(rest) });
  return out;
}

const HEADING_LINE = /^(#{1,6})\s+(.+)$/;
const RULE_LINE = /^(?:-{3,}|\*{3,}|_{3,})$/;
const LIST_LINE = /^(?:[-*+]|(\d+)[.)])\s+(.+)$/;
const QUOTE_LINE = /^> ?(.*)$/;

export function parsePastedText(text: string): Block[] | null {
  const blocks: Block[] = [];
  let para: string[] = [];
  let list: { ordered: boolean; items: Inline[][] } | null = null;
  let quote: string[] = [];
  let structured = false;

  const flush = () => {
    const paraChildren = parseInlineMarks(para.join(' '));
    if (para.length && paraChildren.length) blocks.push({ t: 'paragraph', children: paraChildren });
    if (list) blocks.push({ t: 'list', ordered: list.ordered, items: list.items });
    const quoteChildren = parseInlineMarks(quote.join(' '));
    if (quote.length && quoteChildren.length) blocks.push({ t: 'quote', children: quoteChildren });
    para = [];
    list = null;
    quote = [];
  };

  for (const raw of text.replace(/\r\n?/g, '\n').split('\n')) {
    const line = raw.trim();
    let m: RegExpMatchArray | null;
    if (!line) {
      flush();
    } else if ((m = line.match(HEADING_LINE))) {
      flush();
      blocks.push({ t: 'heading', level: m[1].length <= 2 ? 2 : 3, children: parseInlineMarks(m[2]) });
      structured = true;
    } else if (RULE_LINE.test(line)) {
      flush();
      blocks.push({ t: 'rule' });
      structured = true;
    } else if ((m = line.match(LIST_LINE))) {
      const ordered = m[1] !== undefined;
      const pending = list as { ordered: boolean } | null;
      if (!pending || pending.ordered !== ordered || para.length || quote.length) {
        flush();
        list = { ordered, items: [] };
      }
      list!.items.push(parseInlineMarks(m[2]));
      structured = true;
    } else if ((m = line.match(QUOTE_LINE))) {
      if (para.length || list) flush();
      quote.push(m[1]);
      structured = true;
    } else {
      if (list || quote.length) flush();
      para.push(line);
    }
  }
  flush();
  return structured ? blocks : null;
}

// ---- web addresses

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export function normalizeWebAddress(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  const full = HAS_SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`;
  return WEB_ADDRESS.test(full) ? full : null;
}

// ---- copied block nodes

const isWeb = (v: unknown) => typeof v === 'string' && WEB_ADDRESS.test(v);
const optional = (v: unknown, ok: (x: unknown) => boolean) => v === undefined || ok(v);
const isString = (v: unknown) => typeof v === 'string';

function isPlayersEntry(v: unknown): v is PlayersEntry {
  return (
    isObject(v) &&
    typeof v.uuid === 'string' &&
    optional(v.username, (x) => x === null || isString(x)) &&
    optional(v.label, isString) &&
    optional(v.badge, (x) => x === null || isString(x))
  );
}

// The attributes of a copied block node, or null when the text is not a node this editor made:
// a paste is outside input, so every attribute is checked and only web addresses pass.
export function readNodeAttrs(node: string, text: string | null): Record<string, unknown> | null {
  let a: unknown;
  try {
    a = JSON.parse(text ?? '');
  } catch {
    return null;
  }
  if (!isObject(a)) return null;
  switch (node) {
    case 'articleImage':
      if (!isPictureAddress(a.src) || !optional(a.alt, isString) || !optional(a.layout, isString)) return null;
      return { src: a.src, alt: a.alt ?? '', layout: a.layout ?? 'full' };
    case 'articleButton':
      if (!isWeb(a.url) || !optional(a.label, isString)) return null;
      return { label: a.label ?? '', url: a.url };
    case 'articlePlayers':
      if (!optional(a.players, (p) => Array.isArray(p) && p.every(isPlayersEntry))) return null;
      return { players: a.players ?? [] };
    case 'seasonEpisode':
      if (!optional(a.number, Number.isInteger) || !optional(a.kind, isString)) return null;
      return { number: a.number ?? 0, kind: a.kind ?? '' };
  }
  return null;
}
