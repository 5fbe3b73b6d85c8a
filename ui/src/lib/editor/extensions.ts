// The editor's schema: the kit's text nodes with what the body format cannot hold turned off,
// and the four block nodes of our own, copied to the clipboard as their JSON attributes.
import { Node, type AnyExtension } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import { readNodeAttrs, type AtomNode } from './document';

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
