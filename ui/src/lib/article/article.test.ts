import { describe, expect, it } from 'vitest';
import content from '../../../../tests/kit/content/articles.json';
import { imageLayout, isWebAddress, segmentBody, shortDate } from './article';
import { barShares, derive, factRows, twistOf, voteGroups, votesDetail } from './episode';
import { shortenedHeight, type Box } from './fitFloat';
import type { EpisodeBlock } from './types';

const p = (uuid: string) => ({ uuid, username: uuid.toUpperCase() });
const ep = (over: Partial<EpisodeBlock>): EpisodeBlock => ({ t: 'episode', number: 1, votes: [], ballots: [], eliminated: [], block: [], ...over });
const vote = (uuid: string, count: number) => ({ target: p(uuid), count });
const ballot = (voter: string, target: string, tiebreak = false) => ({ voter: p(voter), target: p(target), tiebreak });

describe('body segments', () => {
  it.each([
    [[{ t: 'paragraph' }, { t: 'players' }, { t: 'paragraph' }], ['prose', 'players', 'prose']],
    [[{ t: 'episode' }, { t: 'episode' }], ['episodes']],
    [[{ t: 'heading' }, { t: 'mystery' }, { t: 'image' }, { t: 'episode' }, { t: 'rule' }], ['prose', 'episodes', 'prose']],
    [[{ t: 'players' }, { t: 'players' }], ['players', 'players']],
    [[null, 'x', 3], []],
  ])('%j → %j', (blocks, kinds) => {
    expect(segmentBody(blocks).map((s) => s.kind)).toEqual(kinds);
  });
  it('keeps every block of the every-block article, in order', () => {
    const guide = content.articles.find((a) => a.slug === 'guide-de-la-saison-4')!;
    const flat = segmentBody(guide.blocks).flatMap((s) => (s.kind === 'prose' ? s.blocks : s.kind === 'players' ? [s.block] : s.episodes));
    expect(flat).toHaveLength(guide.blocks.length);
  });
});

describe('addresses and layouts', () => {
  it.each([
    ['https://orvelle.example', true],
    ['http://x', true],
    ['javascript:alert(1)', false],
    ['data:text/html,x', false],
    ['HTTPS://upper', false],
    ['//no-scheme', false],
    [undefined, false],
  ])('%s is a web address: %s', (url, ok) => expect(isWebAddress(url)).toBe(ok));
  it.each([['left', 'left'], ['portrait', 'portrait'], ['diagonal', 'full'], [undefined, 'full']])('layout %s → %s', (l, want) =>
    expect(imageLayout(l)).toBe(want));
});

describe('short months', () => {
  it.each([
    ['12 février 2025', '12 févr. 2025'],
    ['3 mars 2025', '3 mars 2025'],
    ['1 Septembre 2024', '1 sept. 2024'],
    ['31 décembre 2024', '31 déc. 2024'],
    ['14 août 2024', '14 août 2024'],
    ['9 juillet 2026', '9 juil. 2026'],
  ])('%s → %s', (label, short) => expect(shortDate(label)).toBe(short));
});

describe('episode derivations', () => {
  it.each([
    ['two votes', ep({ votes: [vote('a', 3), vote('b', 1)] }), 'duel'],
    ['three votes', ep({ votes: [vote('a', 3), vote('b', 1), vote('c', 0)] }), 'keep'],
    ['no vote', ep({}), 'none'],
  ])('mode of %s', (_, e, mode) => expect(derive(e).mode).toBe(mode));

  it('other eliminated: those without votes, or all without a vote', () => {
    const keep = ep({ votes: [vote('a', 3), vote('b', 1), vote('c', 0)], eliminated: [p('a'), p('d')] });
    expect(derive(keep).otherEliminated.map((x) => x.uuid)).toEqual(['d']);
    expect(factRows(keep)).toContain('eliminated');
    const none = ep({ eliminated: [p('a'), p('b')] });
    expect(derive(none).otherEliminated).toHaveLength(2);
    expect(factRows(none)).not.toContain('eliminated');
  });

  it.each([
    ['finale duel with ballots', ep({ kind: 'finale', votes: [vote('a', 2), vote('b', 1)], ballots: [ballot('x', 'a')] }), true, null, 'a'],
    ['finale three-way with ballots', ep({ kind: 'finale', votes: [vote('a', 2), vote('b', 1), vote('c', 0)], ballots: [ballot('x', 'a')] }), false, 'jury', null],
    ['finale without ballots', ep({ kind: 'finale', votes: [vote('a', 2), vote('b', 1)] }), false, null, 'a'],
    ['plain episode with ballots', ep({ votes: [vote('a', 2), vote('b', 1)], ballots: [ballot('x', 'a')] }), false, 'disclosure', null],
  ])('%s', (_, e, finaleVote, detail, highlighted) => {
    const d = derive(e);
    expect(d.finaleVote).toBe(finaleVote);
    expect(votesDetail(e, d)).toBe(detail);
    expect(d.highlighted).toBe(highlighted);
  });

  it('highlights the kamikaze in gold; the block hides in a finale', () => {
    const k = derive(ep({ kamikaze: { saved: p('k') }, block: [p('a')] }));
    expect([k.highlighted, k.goldHighlight, k.blockShown]).toEqual(['k', true, true]);
    expect(derive(ep({ kind: 'finale', block: [p('a')] })).blockShown).toBe(false);
  });

  it('facts in their order', () => {
    const e = ep({
      chain: { designated: [p('a'), p('b')], winner: p('a') },
      patron: p('p'),
      coupDEtat: { newPatron: 'N', deposedPatron: null },
      block: [p('a')],
      veto: { winner: p('v'), used: true, saved: p('s'), added: p('t') },
      kamikaze: { saved: p('k') },
      eliminated: [p('b')],
    });
    expect(factRows(e)).toEqual(['chain', 'duel', 'patron', 'coup', 'block', 'veto', 'replacement', 'kamikaze', 'eliminated']);
    expect(factRows(ep({ coupDEtat: { newPatron: null, deposedPatron: null } }))).toEqual([]);
    expect(factRows(ep({ chain: { designated: [], winner: null } }))).toEqual([]);
  });

  it('vote groups: votes order first, then ballot-only targets, empty ones left out', () => {
    const e = ep({ votes: [vote('a', 0), vote('b', 2)], ballots: [ballot('x', 'b'), ballot('y', 'z', true), ballot('w', 'b')] });
    expect(voteGroups(e).map((g) => [g.target.uuid, g.voters.map((v) => `${v.voter.uuid}${v.tiebreak ? '!' : ''}`)])).toEqual([
      ['b', ['x', 'w']],
      ['z', ['y!']],
    ]);
  });

  it.each([
    ['Semaine ROUGE', { chip: 'red' }],
    ['Réaction en chaîne', { chip: 'chain' }],
    ['semaine invisible', { chip: 'invisible' }],
    ['Double élimination', { badge: 'Double élimination' }],
  ])('twist %s', (text, want) => {
    const t = twistOf(text)!;
    if ('chip' in want) expect('chip' in t && t.chip.key).toBe(want.chip);
    else expect(t).toEqual({ badge: want.badge, tone: 'brand' });
  });

  it('bar shares follow the counts', () => {
    expect(barShares([3, 1])).toEqual([0.75, 0.25]);
    expect(barShares([0, 0])).toEqual([0.5, 0.5]);
  });
});

describe('shortening floated pictures', () => {
  const text = (top: number, lineHeight: number | null = 30): Box => ({ top, bottom: top + 100, isImageBox: false, lineHeight });
  it.each([
    ['one line pushed aside', 500, 300, [text(480)], 300 - 20 - 18],
    ['two lines pushed aside', 500, 300, [text(430)], null],
    ['would end under 80 px', 500, 100, [text(480)], null],
    ['next text starts below', 500, 300, [text(500)], null],
    ['an image box stops the walk', 500, 300, [{ ...text(480), isImageBox: true }], null],
    ['no line height: the next one decides', 500, 300, [text(300, null), text(480)], 262],
  ])('%s', (_, bottom, height, after, want) => expect(shortenedHeight(bottom, height, after as Box[])).toBe(want));
});
