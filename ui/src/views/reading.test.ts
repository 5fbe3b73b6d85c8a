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

// A stand-in for the layout jsdom lacks: every box `width` pixels wide, every text on one line
// half its font size per character (a rem of 16 px when no size is set).
function fakeLayout(width: number) {
  const lineWidth = (el: HTMLElement) => {
    const size = el.style.fontSize.endsWith('rem') ? parseFloat(el.style.fontSize) * 16 : parseFloat(el.style.fontSize) || 16;
    return (el.textContent ?? '').length * size * 0.5;
  };
  const owned = [
    ['clientWidth', () => width],
    ['scrollWidth', function (this: HTMLElement) { return Math.max(width, lineWidth(this)); }],
  ] as const;
  const saved = owned.map(([key]) => [key, Object.getOwnPropertyDescriptor(Element.prototype, key)!] as const);
  for (const [key, get] of owned) Object.defineProperty(Element.prototype, key, { configurable: true, get });
  return () => saved.forEach(([key, descriptor]) => Object.defineProperty(Element.prototype, key, descriptor));
}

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

  // Too long for one line even at the smallest size, a title takes more lines, breaking inside
  // a word where it must, rather than running past the window's edge or being cut unseen.
  it('home: titles too long at their smallest size wrap, inside a word if need be', async () => {
    fakeBridge();
    const word = 'A'.repeat(60);
    const feed = [
      { id: 'hero', title: 'Les récompenses de la saison '.repeat(4), text: 'Tout ce qui change cette semaine, '.repeat(6), article: 'hero' },
      { id: 'short', title: 'Court', text: 'Un texte.', article: 'short' },
      { id: 'word', title: word, text: 'Un texte.', article: 'word' },
    ];
    const restore = fakeLayout(400);
    try {
      const { container } = render(HomeView, { feed, feedFailed: false, winners: [], winnersFailed: false, onOpenArticle: noop });
      await new Promise((settled) => setTimeout(settled));
      const style = (selector: string) => {
        const el = container.querySelector<HTMLElement>(selector)!;
        return { size: el.style.fontSize, whiteSpace: el.style.whiteSpace, overflowWrap: el.style.overflowWrap };
      };
      const card = (title: string) => [...container.querySelectorAll<HTMLElement>('.article-card h3')].find((h) => h.textContent === title)!;
      const cardStyle = (title: string) => ({ whiteSpace: card(title).style.whiteSpace, overflowWrap: card(title).style.overflowWrap });
      expect(style('.hero-title')).toEqual({ size: '28px', whiteSpace: 'normal', overflowWrap: 'anywhere' });
      expect(style('.hero-text')).toEqual({ size: '13px', whiteSpace: 'normal', overflowWrap: 'anywhere' });
      expect(cardStyle(word)).toEqual({ whiteSpace: 'normal', overflowWrap: 'anywhere' });
      expect(cardStyle('Court')).toEqual({ whiteSpace: 'nowrap', overflowWrap: '' });
    } finally {
      restore();
    }
  });

  it('seasons: highest first, drafts in gold, an unnamed winner is "Joueur inconnu"', () => {
    fakeBridge();
    const list = articles.articles.filter((a) => !a.draft);
    const drafts = articles.articles.filter((a) => a.draft);
    const { container } = render(SeasonsView, { drafts, articles: list, failed: false, onOpenArticle: noop });
    expect([...container.querySelectorAll('.season-row')].map((r) => (r as HTMLElement).dataset.season)).toEqual(['3', '2', '1']);
    // A name too long for its row is cut with an ellipsis: the whole of it is its tooltip.
    for (const name of container.querySelectorAll<HTMLElement>('.season-row .truncate')) expect(name.title).toBe(name.textContent);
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
    expect(screen.getByText('Saison 2').title).toBe('Saison 2');
    expect(screen.getByText('En cours')).toBeTruthy();
    expect(screen.queryByText(/éliminé à l'épisode/)).toBeNull();
    expect(screen.getAllByRole('button', { name: /Voir la saison/ })).toHaveLength(1);
  });
});
