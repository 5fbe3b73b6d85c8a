// The editor's schema: the kit's text nodes with what the body format cannot hold turned off,
// and the four block nodes of our own, copied to the clipboard as their JSON attributes.
import { Node, type AnyExtension } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import { UNKNOWN_PLAYER, isPictureAddress } from '../article/article';
import { bustUrl, hideBrokenImage } from '../format';
import { drawnPicture } from '../pictures';
import { imageLayout, readNodeAttrs, type AtomNode } from './document';

export const FINALE = 'Finale';
export const EPISODE = (n: unknown) => `Épisode ${n}`;
export const EPISODE_NOTE = 'Fiche générée à partir de la partie (non modifiable)';

const WEB = /^https?:\/\//i;

const DEFAULTS: Record<AtomNode, Record<string, unknown>> = {
  articleImage: { src: '', alt: '', layout: 'full' },
  articleButton: { label: '', url: '' },
  articlePlayers: { players: [] },
  seasonEpisode: { number: 0, kind: '' },
};

function atomNode(name: AtomNode) {
  return Node.create({
    name,
    group: 'block',
    atom: true,
    selectable: true,
    draggable: true,
    addAttributes() {
      return Object.fromEntries(
        Object.entries(DEFAULTS[name]).map(([key, value]) => [
          key,
          {
            default: value,
            rendered: false,
            parseHTML: (el: HTMLElement) => readNodeAttrs(name, el.getAttribute('data-attrs'))?.[key] ?? value,
          },
        ]),
      );
    },
    parseHTML() {
      return [
        {
          tag: `div[data-ov-node="${name}"]`,
          // Only a division whose attributes read back whole is taken as the node.
          getAttrs: (el: HTMLElement) => (readNodeAttrs(name, el.getAttribute('data-attrs')) ? null : false),
        },
      ];
    },
    addNodeView() {
      return ({ node }) => ({ dom: drawNode(name, node.attrs) });
    },
    renderHTML({ node }) {
      return ['div', { 'data-ov-node': name, 'data-attrs': JSON.stringify(node.attrs) }];
    },
  });
}

export const ArticleImage = atomNode('articleImage');
export const ArticleButton = atomNode('articleButton');
export const ArticlePlayers = atomNode('articlePlayers');
export const SeasonEpisode = atomNode('seasonEpisode');

export function editorExtensions(): AnyExtension[] {
  return [
    StarterKit.configure({
      codeBlock: false,
      strike: false,
      underline: false,
      heading: { levels: [2, 3] },
      link: {
        openOnClick: false,
        autolink: false,
        linkOnPaste: false,
        isAllowedUri: (url: string) => WEB.test(url),
      },
    }),
    ArticleImage,
    ArticleButton,
    ArticlePlayers,
    SeasonEpisode,
  ];
}

function el(tag: string, cls: string, text?: string): HTMLElement {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

// A line cut with an ellipsis shows its whole text as a tooltip.
function cutLine(cls: string, text: string): HTMLElement {
  const e = el('span', cls, text);
  e.title = text;
  return e;
}

// How each block shows inside the editor; text only goes through textContent. A picture is
// the article's own image box, so it takes the article's layouts.
function drawNode(name: AtomNode, a: Record<string, any>): HTMLElement {
  const dom = el(name === 'articleImage' ? 'figure' : 'div', `ov-node ov-node-${name}`);
  dom.dataset.ovNode = name;
  if (name === 'articleImage') {
    dom.classList.add('ov-img-box');
    dom.dataset.layout = imageLayout(a.layout);
    const img = el('img', '') as HTMLImageElement;
    hideBrokenImage(img);
    if (isPictureAddress(a.src)) drawnPicture(img, a.src);
    img.alt = a.alt ?? '';
    dom.append(img);
  } else if (name === 'articleButton') {
    dom.append(el('span', 'ov-node-button', a.label ?? ''), cutLine('ov-node-url', a.url ?? ''));
  } else if (name === 'articlePlayers') {
    for (const p of Array.isArray(a.players) ? a.players : []) {
      const cardEl = el('div', 'ov-node-player');
      const img = el('img', 'ov-node-bust') as HTMLImageElement;
      hideBrokenImage(img);
      if (typeof p?.uuid === 'string') img.src = bustUrl(p.uuid, 128);
      img.alt = '';
      cardEl.append(img, cutLine('ov-node-name', p?.username || UNKNOWN_PLAYER));
      if (p?.label) cardEl.append(el('span', 'ov-node-label', p.label));
      if (p?.badge) cardEl.append(el('span', 'ov-node-badge', p.badge));
      dom.append(cardEl);
    }
  } else {
    dom.append(el('strong', '', a.kind === 'finale' ? FINALE : EPISODE(a.number)), el('span', 'ov-node-note', EPISODE_NOTE));
  }
  return dom;
}
