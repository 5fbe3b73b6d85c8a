import { getSchema } from '@tiptap/core';
import { Node as PMNode } from '@tiptap/pm/model';
import { describe, expect, it } from 'vitest';
import content from '../../../../tests/kit/content/articles.json';
import {
  blocksFromDocument,
  documentFromBlocks,
  normalizeWebAddress,
  parseInlineMarks,
  parsePastedText,
  readNodeAttrs,
  type DocNode,
} from './document';
import { editorExtensions } from './extensions';

const schema = getSchema(editorExtensions());
const text = (t: string) => ({ t: 'text', text: t });
const p = (...children: unknown[]) => ({ t: 'paragraph', children });
const doc = (...nodes: DocNode[]): DocNode => ({ type: 'doc', content: nodes });
const para = (...nodes: DocNode[]): DocNode => ({ type: 'paragraph', content: nodes });
const run = (t: string, ...marks: string[]): DocNode => ({ type: 'text', text: t, marks: marks.map((type) => ({ type })) });

const EVERY_KIND = [
  { t: 'heading', level: 2, children: [text('Les règles')] },
  p(text('Une '), { t: 'strong', children: [text('nouvelle')] }, text(' saison'), { t: 'br' }, { t: 'code', text: '/vote' }),
  p({ t: 'link', href: 'https://orvelle.example/regles', children: [{ t: 'em', children: [{ t: 'strong', children: [text('ici')] }] }] }),
  { t: 'heading', level: 3, children: [] },
  { t: 'list', ordered: false, items: [[text('un')], [text('deux')]] },
  { t: 'list', ordered: true, items: [[text('premier')]] },
  { t: 'quote', children: [text('Bonne chance à tous')] },
  { t: 'rule' },
  { t: 'image', src: 'https://cdn.orvelle.example/a.webp', alt: 'Le plateau', layout: 'left' },
  { t: 'button', label: 'Postuler', url: 'https://orvelle.example/candidature' },
  { t: 'players', players: [{ uuid: 'u-1', username: 'Alizée', label: 'Gagnante', badge: null }] },
  { t: 'episode', number: 4 },
];

describe('blocks ↔ document', () => {
  it('a body with every block kind round-trips through a document the editor accepts', () => {
    const d = documentFromBlocks(EVERY_KIND);
    expect(() => PMNode.fromJSON(schema, d).check()).not.toThrow();
    expect(blocksFromDocument(d)).toEqual(EVERY_KIND);
  });

  it.each([
    ['nothing', []],
    ['not a list', 'oops'],
    ['unknown blocks', [{ t: 'mystery' }, null, 3]],
    ['an empty list', [{ t: 'list', ordered: true, items: [] }]],
    ['odd values', [{ t: 'heading', level: 5, children: 'x' }, { t: 'image' }, { t: 'players', players: 'x' }, { t: 'episode', number: '2' }]],
    ['the every-block article', content.articles.find((a) => a.slug === 'guide-de-la-saison-4')!.blocks],
    ['nested marks and code inside bold', [p({ t: 'strong', children: [{ t: 'strong', children: [text('a')] }, { t: 'code', text: 'b' }] })]],
  ])('%s gives a document the editor accepts', (_, blocks) => {
    const d = documentFromBlocks(blocks);
    expect(() => PMNode.fromJSON(schema, d).check()).not.toThrow();
    expect(d.content!.length).toBeGreaterThan(0);
  });

  it.each<[string, DocNode, unknown[]]>([
    ['empty paragraph, quote and text leave nothing', doc({ type: 'paragraph' }, { type: 'blockquote', content: [para()] }, para({ type: 'text', text: '' })), []],
    ['an empty heading is kept', doc({ type: 'heading', attrs: { level: 3 } }), [{ t: 'heading', level: 3, children: [] }]],
    [
      'a bold italic link: link, em, strong, text',
      doc(para({ type: 'text', text: 'mot', marks: [{ type: 'link', attrs: { href: 'https://x.fr' } }, { type: 'italic' }, { type: 'bold' }] })),
      [p({ t: 'link', href: 'https://x.fr', children: [{ t: 'em', children: [{ t: 'strong', children: [text('mot')] }] }] })],
    ],
    [
      'a list item of two paragraphs is one item joined by a break',
      doc({ type: 'bulletList', content: [{ type: 'listItem', content: [para(run('a')), para(run('b'))] }] }),
      [{ t: 'list', ordered: false, items: [[text('a'), { t: 'br' }, text('b')]] }],
    ],
    ['code keeps only code', doc(para(run('x', 'code'))), [p({ t: 'code', text: 'x' })]],
    ['unknown nodes are dropped', doc({ type: 'codeBlock', content: [run('x')] }), []],
  ])('%s', (_, d, blocks) => expect(blocksFromDocument(d)).toEqual(blocks));

  it('an unknown image layout loads unchanged and saves as full', () => {
    const d = documentFromBlocks([{ t: 'image', src: 'https://x.fr/a.png', alt: '', layout: 'diagonal' }]);
    expect(d.content![0].attrs!.layout).toBe('diagonal');
    expect(blocksFromDocument(d)).toEqual([{ t: 'image', src: 'https://x.fr/a.png', alt: '', layout: 'full' }]);
  });

  it('code inside bold loads without bold and saves without the strong', () => {
    const d = documentFromBlocks([p({ t: 'strong', children: [{ t: 'code', text: 'x' }] })]);
    expect(d.content![0].content).toEqual([{ type: 'text', text: 'x', marks: [{ type: 'code' }] }]);
    expect(blocksFromDocument(d)).toEqual([p({ t: 'code', text: 'x' })]);
  });

  it('a finale episode keeps its kind for display and saves only its number', () => {
    const d = documentFromBlocks([{ t: 'episode', number: 9, kind: 'finale', votes: [] }]);
    expect(d.content![0].attrs).toEqual({ number: 9, kind: 'finale' });
    expect(blocksFromDocument(d)).toEqual([{ t: 'episode', number: 9 }]);
  });
});

describe('pasted text', () => {
  it.each([
    ['title and list', '# Titre\n- un\n- deux', [{ t: 'heading', level: 2, children: [text('Titre')] }, { t: 'list', ordered: false, items: [[text('un')], [text('deux')]] }]],
    ['two plain lines', 'une ligne\nune autre', null],
    ['three hashes', '### Sous-titre', [{ t: 'heading', level: 3, children: [text('Sous-titre')] }]],
    ['rule between paragraphs', 'a\r\n***\r\nb', [p(text('a')), { t: 'rule' }, p(text('b'))]],
    ['list kinds switch', '1. un\n2) deux\n* trois', [{ t: 'list', ordered: true, items: [[text('un')], [text('deux')]] }, { t: 'list', ordered: false, items: [[text('trois')]] }]],
    ['quote lines join, paragraph lines join', '> a\n>b\nc\nd', [{ t: 'quote', children: [text('a b')] }, p(text('c d'))]],
    ['a paragraph line ends the list', '- a\nb', [{ t: 'list', ordered: false, items: [[text('a')]] }, p(text('b'))]],
    ['hash without space is text', '#tag\nx', null],
  ])('%s', (_, input, want) => expect(parsePastedText(input)).toEqual(want));

  it('a huge plain paste is read quickly as no structure', () => {
    expect(parsePastedText('mot *sans fin '.repeat(70_000))).toBeNull();
  });
});

describe('inline marks', () => {
  it.each([
    ['plain', [text('plain')]],
    ['a **gras** b', [text('a '), { t: 'strong', children: [text('gras')] }, text(' b')]],
    ['*it* `c*o*de`', [{ t: 'em', children: [text('it')] }, text(' '), { t: 'code', text: 'c*o*de' }]],
    ['[site](https://x.fr/a) fin', [{ t: 'link', href: 'https://x.fr/a', children: [text('site')] }, text(' fin')]],
    ['[mal](javascript:alert(1))', [text('[mal](javascript:alert(1))')]],
    ['**[*b*](http://y)**', [{ t: 'strong', children: [{ t: 'link', href: 'http://y', children: [{ t: 'em', children: [text('b')] }] }] }]],
    ['** ouvert', [text('** ouvert')]],
  ])('%s', (input, want) => expect(parseInlineMarks(input)).toEqual(want));
});

describe('web addresses', () => {
  it.each([
    ['exemple.fr/inscriptions', 'https://exemple.fr/inscriptions'],
    ['  http://x.fr  ', 'http://x.fr'],
    ['HTTPS://X.FR', 'HTTPS://X.FR'],
    ['', null],
    ['   ', null],
    ['javascript:alert(1)', null],
    ['mailto:a@b.fr', null],
    ['exemple.fr/a b', null],
    ['https://', null],
  ])('%j → %j', (input, want) => expect(normalizeWebAddress(input)).toBe(want));
});

describe('copied block nodes', () => {
  it.each([
    ['articleButton', '{"label":"Go","url":"https://x.fr"}', { label: 'Go', url: 'https://x.fr' }],
    ['articleButton', '{"label":"Go","url":"javascript:alert(1)"}', null],
    ['articleButton', '{"label":3,"url":"https://x.fr"}', null],
    ['articleImage', '{"src":"https://x.fr/a.png"}', { src: 'https://x.fr/a.png', alt: '', layout: 'full' }],
    ['articleImage', '{"src":"data:image/png;base64,AA"}', null],
    ['articleImage', '{"src":"/content/images/a.png"}', { src: '/content/images/a.png', alt: '', layout: 'full' }],
    ['articleImage', '{"src":"blob:ov://localhost/1"}', null],
    ['articlePlayers', '{"players":[{"uuid":"u","username":"A","label":"","badge":null}]}', { players: [{ uuid: 'u', username: 'A', label: '', badge: null }] }],
    ['articlePlayers', '{"players":[{"uuid":1}]}', null],
    ['seasonEpisode', '{"number":3,"kind":"finale"}', { number: 3, kind: 'finale' }],
    ['seasonEpisode', '{"number":1.5}', null],
    ['seasonEpisode', 'not json', null],
    ['seasonEpisode', null, null],
    ['articleButton', '[1]', null],
    ['paragraph', '{}', null],
  ])('%s %s', (node, attrs, want) => expect(readNodeAttrs(node, attrs)).toEqual(want));
});
