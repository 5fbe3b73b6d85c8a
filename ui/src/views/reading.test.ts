// @vitest-environment jsdom
import { cleanup, render, screen } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import articles from '../../../tests/kit/content/articles.json';
import { fakeBridge, removeFakeBridge } from '../test/fakeBridge';
import { traceLayout } from '../test/layoutTrace';
import HomeView from './HomeView.svelte';
import JourneyView from './JourneyView.svelte';
import SeasonsView from './SeasonsView.svelte';

afterEach(() => removeFakeBridge());
const noop = () => {};

describe('reading views', () => {
  it('home: a failed feed says so in the banner; winners failure has its own line', () => {
    fakeBridge();
    render(HomeView, { feed: null, feedFailed: true, winners: null, winnersFailed: true, onOpenArticle: noop });
    expect(screen.getByText("Impossible de charger les actualités. Vérifiez que l'API est démarrée.")).toBeTruthy();
    expect(screen.getByText('Impossible de charger les gagnants.')).toBeTruthy();
  });

  // Each layout read after a style write lays the whole page out again: fitting every card's
  // title that way costs time in the square of the feed's length.
  it('home: fitting the titles of 300 cards forces no more layouts than fitting 10', async () => {
    fakeBridge();
    const forcedLayouts = async (count: number) => {
      const feed = Array.from({ length: count }, (_, i) => ({ id: `n${i}`, title: `Actualité numéro ${i}`, text: 'Un texte.', article: `n${i}` }));
      const trace = traceLayout();
      try {
        render(HomeView, { feed, feedFailed: false, winners: [], winnersFailed: false, onOpenArticle: noop });
        expect(document.querySelectorAll('.article-card')).toHaveLength(count - 1);
        await new Promise((settled) => setTimeout(settled));
        return trace.forcedLayouts;
      } finally {
        trace.stop();
        cleanup();
      }
    };
    expect(await forcedLayouts(300)).toBe(await forcedLayouts(10));
  });

  it('seasons: highest first, drafts in gold, an unnamed winner is "Joueur inconnu"', () => {
    fakeBridge();
    const list = articles.articles.filter((a) => !a.draft);
    const drafts = articles.articles.filter((a) => a.draft);
    const { container } = render(SeasonsView, { drafts, articles: list, failed: false, onOpenArticle: noop });
    expect([...container.querySelectorAll('.season-row')].map((r) => (r as HTMLElement).dataset.season)).toEqual(['3', '2', '1']);
    expect(screen.getByText('Résumés de saison non publiés, visibles du staff seulement.')).toBeTruthy();
  });

  it('journey: figures from the profile, finalist without elimination episode', () => {
    fakeBridge();
    const stats = {
      rank: null,
      stats: { seasonsPlayed: 2, wins: 0 },
      seasons: [
        { seasonNumber: 1, status: 'FINISHED', finalPosition: 2, eliminated: true, eliminationEpisode: 6, playerCount: 10, highlights: { patron: 1, vetoWins: 2 } },
        { seasonNumber: 2, status: 'IN_PROGRESS', finalPosition: null, playerCount: 12 },
      ],
    };
    render(JourneyView, { profile: { uuid: 'u', username: 'Lucien_Mod' }, stats, failed: false, articleSlugs: ['season-1'], onOpenArticle: noop });
    expect(screen.getByText('Saisons jouées')).toBeTruthy();
    expect(screen.getByText('Finaliste')).toBeTruthy();
    expect(screen.getByText('En cours')).toBeTruthy();
    expect(screen.queryByText(/éliminé à l'épisode/)).toBeNull();
    expect(screen.getAllByRole('button', { name: /Voir la saison/ })).toHaveLength(1);
  });
});
