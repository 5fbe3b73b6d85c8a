import { describe, expect, it } from 'vitest';
import { detailsLine, homeColumns, journeyFigures, newsOf, outcome, place, seasonDraftsOf, seasonLinkShown, seasonsOf, splitFeed } from './reading';

describe('home', () => {
  it.each([[0, 2], [556, 2], [812, 3], [1087, 3], [1088, 4], [3000, 4]])('%i px → %i columns', (w, c) => expect(homeColumns(w)).toBe(c));
  it.each([
    [[1, 2, 3], 4, 1, [2, 3], []],
    [[1, 2, 3, 4, 5, 6, 7, 8], 3, 1, [2, 3, 4], [5, 6, 7, 8]],
    [[], 2, null, [], []],
  ])('split %j in %i', (feed, columns, hero, cards, rest) => expect(splitFeed(feed, columns)).toEqual({ hero, cards, rest }));
});

describe('archive and seasons', () => {
  const list = [{ slug: 'a', season: null }, { slug: 's3', season: 3 }, { slug: 'b' }, { slug: 's1', season: 1 }, { slug: 's2', season: 2 }, { nope: 1 }];
  it('news are the listings without season, in order', () => expect(newsOf(list)!.map((l) => l.slug)).toEqual(['a', 'b']));
  it('seasons read 3, 2, 1', () => expect(seasonsOf(list)!.map((l) => l.slug)).toEqual(['s3', 's2', 's1']));
  it('unknown while the listings are null', () => expect([newsOf(null), seasonsOf(null)]).toEqual([null, null]));
  it('season drafts keep the answer order', () => expect(seasonDraftsOf([{ slug: 'x', season: 1 }, { slug: 'y', season: 4 }]).map((d) => d.slug)).toEqual(['x', 'y']));
});

describe('journey', () => {
  it('figures: finals count 1 and 2, patrons summed, missing numbers 0', () => {
    const figures = journeyFigures({
      stats: { seasonsPlayed: 3, wins: 1 },
      seasons: [
        { seasonNumber: 1, finalPosition: 1, highlights: { patron: 2 } },
        { seasonNumber: 2, finalPosition: 2, highlights: { patron: 1 } },
        { seasonNumber: 3, finalPosition: null },
      ],
    });
    expect(figures).toEqual([
      { value: 3, label: 'Saisons jouées' },
      { value: 1, label: 'Victoire', gold: true },
      { value: 2, label: 'Finales' },
      { value: 3, label: 'Fois Patron' },
    ]);
    expect(journeyFigures({}).map((f) => f.value)).toEqual([0, 0, 0, 0]);
  });
  it.each([
    [{ playerCount: 12, episodeCount: 6, eliminated: true, eliminationEpisode: 4 }, "12 joueurs · 6 épisodes · éliminé à l'épisode 4"],
    [{ playerCount: 12, eliminated: true, finalPosition: 2, eliminationEpisode: 6 }, '12 joueurs'],
    [{ playerCount: 0, episodeCount: 1 }, '1 épisode'],
  ])('details %j', (s, line) => expect(detailsLine({ seasonNumber: 1, ...s })).toBe(line));
  it.each([
    [{ finalPosition: 1 }, 'Gagnant', '1er'],
    [{ finalPosition: 2, eliminated: true }, 'Finaliste', '2e'],
    [{ eliminated: true, jury: true }, 'Éliminé · Jury', null],
    [{ status: 'FINISHED', jury: true }, 'Terminé · Jury', null],
    [{ status: 'IN_PROGRESS' }, 'En cours', null],
  ])('outcome %j', (s, text, at) => {
    expect(outcome({ seasonNumber: 1, ...s }).text).toBe(text);
    expect(place({ seasonNumber: 1, ...s })?.text ?? null).toBe(at);
  });
  it('"sur n" only with a player count', () => expect(place({ seasonNumber: 1, finalPosition: 3, playerCount: 10 })).toEqual({ text: '3e', of: 'sur 10' }));
  it.each([
    [['season-2'], null, 'IN_PROGRESS', true],
    [[], null, 'FINISHED', false],
    [[], 'ADMIN', 'FINISHED', true],
    [null, 'ADMIN', 'IN_PROGRESS', false],
  ])('"Voir la saison" with listings %j and rank %s, status %s', (slugs, rank, status, shown) =>
    expect(seasonLinkShown({ seasonNumber: 2, status }, slugs, rank)).toBe(shown));
});
