import { describe, expect, it } from 'vitest';
import { CARD_BUTTON_INCOMPLETE, TITLE_REQUIRED, buildPayload, excerpt, isArticleSlug, isSeasonColor, seasonColor, type CardFields } from './payload';

const fields = (over: Partial<CardFields> = {}): CardFields => ({ buttonLabel: '', buttonUrl: '', applicationsOn: false, open: true, deadline: '', ...over });
const para = (text: string) => ({ t: 'paragraph', children: [{ t: 'text', text }] });

describe('payload', () => {
  it.each([
    ['nothing set: card null', fields(), { ok: true, payload: { title: 'Titre', image: null, blocks: [], card: null } }],
    [
      'button and open applications with a deadline',
      fields({ buttonLabel: ' Inscriptions ', buttonUrl: 'exemple.fr/inscriptions', applicationsOn: true, deadline: '2026-03-01' }),
      { ok: true, payload: { title: 'Titre', image: null, blocks: [], card: { button: { label: 'Inscriptions', url: 'https://exemple.fr/inscriptions' }, applications: { open: true, deadline: '2026-03-01' } } } },
    ],
    [
      'closed applications drop the deadline',
      fields({ applicationsOn: true, open: false, deadline: '2026-03-01' }),
      { ok: true, payload: { title: 'Titre', image: null, blocks: [], card: { button: null, applications: { open: false, deadline: null } } } },
    ],
    ['a label without address', fields({ buttonLabel: 'Postuler' }), { ok: false, error: CARD_BUTTON_INCOMPLETE, openSettings: true }],
    ['an address without label', fields({ buttonUrl: 'https://x.fr' }), { ok: false, error: CARD_BUTTON_INCOMPLETE, openSettings: true }],
    ['another scheme', fields({ buttonLabel: 'a', buttonUrl: 'javascript:alert(1)' }), { ok: false, error: CARD_BUTTON_INCOMPLETE, openSettings: true }],
  ])('%s', (_, f, want) => expect(buildPayload('  Titre ', null, [], f)).toEqual(want));

  it('an empty title is refused before anything else', () => {
    expect(buildPayload('   ', null, [], fields({ buttonLabel: 'x' }))).toEqual({ ok: false, error: TITLE_REQUIRED, openSettings: false });
  });

  it('keeps exactly four keys', () => {
    const r = buildPayload('T', 'https://x.fr/c.png', [para('a')], fields());
    expect(r.ok && Object.keys(r.payload).sort()).toEqual(['blocks', 'card', 'image', 'title']);
  });
});

describe('excerpt', () => {
  it.each([
    ['no paragraph', [{ t: 'heading', level: 2, children: [] }], null],
    ['blank', [{ t: 'paragraph', children: [{ t: 'text', text: '  ' }] }], null],
    ['first paragraph, breaks as spaces, code kept', [{ t: 'rule' }, { t: 'paragraph', children: [{ t: 'strong', children: [{ t: 'text', text: 'a' }] }, { t: 'br' }, { t: 'code', text: 'b' }] }, para('c')], 'a b'],
    ['exactly 180', [para('x'.repeat(180))], 'x'.repeat(180)],
    ['cut, trailing space removed', [para('x'.repeat(179) + ' yyy')], 'x'.repeat(179) + '…'],
    ['emoji never cut', [para('😀'.repeat(200))], '😀'.repeat(180) + '…'],
  ])('%s', (_, blocks, want) => expect(excerpt(blocks)).toBe(want));
});

describe('season colour', () => {
  it.each([
    [' 6B63EE', '#6b63ee', true],
    ['##6b63ee', '##6b63ee', false],
    ['#ABCDEF ', '#abcdef', true],
    ['12345', '#12345', false],
    ['', '#', false],
    ['zzzzzz', '#zzzzzz', false],
  ])('%j → %s', (text, color, valid) => {
    expect(seasonColor(text)).toBe(color);
    expect(isSeasonColor(seasonColor(text))).toBe(valid);
  });
});

describe('article slug in an answer', () => {
  it.each([
    ['brouillon-3', true],
    ['Saison-4', true],
    ['', false],
    ['a b', false],
    ['../x', false],
    ['élan', false],
    [42, false],
    [null, false],
    [undefined, false],
  ])('%j → %s', (slug, ok) => expect(isArticleSlug(slug)).toBe(ok));
});
