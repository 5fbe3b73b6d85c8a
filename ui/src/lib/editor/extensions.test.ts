// @vitest-environment jsdom
import { Editor } from '@tiptap/core';
import { afterEach, describe, expect, it } from 'vitest';
import { blocksFromDocument, type DocNode } from './document';
import { editorExtensions } from './extensions';

let editor: Editor | null = null;
afterEach(() => editor?.destroy());

const load = (html: string) => {
  editor?.destroy();
  editor = new Editor({ element: document.createElement('div'), extensions: editorExtensions(), content: html });
  return blocksFromDocument(editor.getJSON() as DocNode);
};

describe('editor schema against hostile HTML', () => {
  it('keeps only schema nodes and web addresses', () => {
    (globalThis as Record<string, unknown>).__pwned = undefined;
    const blocks = load(
      '<p>a<script>globalThis.__pwned=1</script><img src=x onerror="globalThis.__pwned=1"><a href="javascript:globalThis.__pwned=1">lien</a>' +
        '<a href="https://ok.fr">bon</a></p><iframe src="https://evil.fr"></iframe>' +
        '<div data-ov-node="articleButton" data-attrs=\'{"label":"x","url":"javascript:alert(1)"}\'></div>' +
        '<div data-ov-node="articleImage" data-attrs=\'{"src":"data:image/png;base64,AA"}\'></div>' +
        '<div data-ov-node="articleButton" data-attrs="{not json"></div>' +
        '<div data-ov-node="articlePlayers" data-attrs=\'{"players":[{"uuid":"u","username":"A","label":"","badge":null}]}\'></div>',
    );
    expect((globalThis as Record<string, unknown>).__pwned).toBeUndefined();
    const text = JSON.stringify(blocks);
    expect(text).not.toMatch(/javascript:|data:|evil/);
    expect(blocks).toContainEqual({ t: 'players', players: [{ uuid: 'u', username: 'A', label: '', badge: null }] });
    expect(text).toContain('"href":"https://ok.fr"');
  });

  it('a copied block goes to the clipboard as its attributes and comes back whole', () => {
    const html = '<div data-ov-node="articleButton" data-attrs=\'{"label":"Postuler","url":"https://x.fr"}\'></div>';
    const blocks = load(html);
    expect(blocks).toEqual([{ t: 'button', label: 'Postuler', url: 'https://x.fr' }]);
    expect(editor!.getHTML()).toContain('data-ov-node="articleButton"');
    expect(load(editor!.getHTML())).toEqual(blocks);
  });
});

describe('editor node views', () => {
  it('draws a picture as the article image box of its layout, unknown layouts as full', () => {
    for (const [layout, shown] of [['portrait', 'portrait'], ['center', 'center'], ['nulle-part', 'full']]) {
      load(`<div data-ov-node="articleImage" data-attrs='{"src":"https://x.fr/a.png","alt":"","layout":"${layout}"}'></div>`);
      const box = editor!.view.dom.querySelector('[data-ov-node="articleImage"]') as HTMLElement;
      expect([box.tagName, box.classList.contains('ov-img-box'), box.dataset.layout]).toEqual(['FIGURE', true, shown]);
    }
  });
});
