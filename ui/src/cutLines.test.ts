// @vitest-environment jsdom
import { Editor } from '@tiptap/core';
import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeBridge, removeFakeBridge, settle } from './test/fakeBridge';
import ArticleBody from './lib/article/ArticleBody.svelte';
import AccountCard from './screens/AccountCard.svelte';
import EpisodeResults from './lib/article/EpisodeResults.svelte';
import SeasonsView from './views/SeasonsView.svelte';
import WinnersList from './lib/reading/WinnersList.svelte';
import { editorExtensions } from './lib/editor/extensions';

// A name or an address cut with an ellipsis keeps its whole text as a tooltip: a player name
// of wide letters does not fit a card, nor the winner's at its size.
const LONG = 'WWWWWWWWWWWWWWWW';

function expectEveryCutLineTitled(root: ParentNode, selector = '.truncate') {
  const cut = [...root.querySelectorAll<HTMLElement>(selector)];
  expect(cut.length).toBeGreaterThan(0);
  for (const line of cut) expect(line.title, line.outerHTML).toBe(line.textContent?.trim());
}

// Every element whose own text is a player's name can cut it: an ellipsis and the whole name
// as its tooltip.
function expectEveryNameCuttable(root: ParentNode, names: string[]) {
  const own = (e: Element) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && names.includes(n.textContent!.trim()));
  const found = [...root.querySelectorAll<HTMLElement>('*')].filter(own);
  expect(found.length).toBeGreaterThan(0);
  for (const name of found) {
    expect(name.classList.contains('truncate'), name.outerHTML).toBe(true);
    expect(name.title, name.outerHTML).toBe(name.textContent?.trim());
  }
  return found.length;
}

afterEach(() => removeFakeBridge());

describe('lines cut with an ellipsis', () => {
  it("the article's players, the winner's card among them", () => {
    const players = [
      { uuid: 'u1', username: LONG, label: 'Gagnant', badge: null },
      { uuid: 'u2', username: `${LONG}2`, label: 'Finaliste', badge: 'x2' },
    ];
    const { container } = render(ArticleBody, { blocks: [{ t: 'players', players }] });
    expectEveryCutLineTitled(container);
  });

  it("the account card's name and the other accounts of its menu", async () => {
    const noop = () => {};
    const me = { uuid: 'u1', username: LONG };
    fakeBridge({ list_accounts: [me, { uuid: 'u2', username: `${LONG}2` }] });
    const { container, getByTestId } = render(AccountCard, {
      profile: me, rank: null, switchingAccount: false, onLogout: noop, onAddAccount: noop,
      onSwitchAccount: noop, onRemoveAccount: noop, onCancelAccountSwitch: noop,
    });
    await settle();
    await fireEvent.click(getByTestId('account-name').closest('button')!);
    expect(container.querySelectorAll('.truncate').length).toBe(2);
    expectEveryCutLineTitled(container);
  });

  it("the seasons' winners", () => {
    fakeBridge();
    const season = { slug: 'season-1', title: 'Saison 1', season: 1, date: null, seasonInfo: { name: 'Les Abysses', color: null, winner: { uuid: 'u1', username: LONG } } };
    const { container } = render(SeasonsView, { drafts: [], articles: [season], failed: false, onOpenArticle: () => {} });
    expect(expectEveryNameCuttable(container, [LONG])).toBe(1);
  });

  it("the home's last winners", () => {
    const winners = [1, 2].map((n) => ({ seasonNumber: n, winnerUuid: `u${n}`, winnerUsername: `${LONG.slice(1)}${n}` }));
    const { container } = render(WinnersList, { winners, failed: false, onOpenArticle: () => {} });
    expect(expectEveryNameCuttable(container, winners.map((w) => w.winnerUsername))).toBe(2);
  });

  it("every name of an episode's sheets, whatever its kind", () => {
    const players = [0, 1, 2, 3, 4, 5].map((i) => ({ uuid: `u${i}`, username: `${'W'.repeat(15)}${i}` }));
    const [a, b, c, d, e, f] = players;
    const ballots = (pairs: typeof players[]) => pairs.map(([voter, target]) => ({ voter, target, tiebreak: false }));
    const episodes = [
      { t: 'episode', number: 1, votes: [{ target: a, count: 6 }, { target: b, count: 4 }, { target: c, count: 1 }], eliminated: [c], ballots: ballots([[d, a], [e, b]]) },
      { t: 'episode', number: 2, votes: [{ target: a, count: 3 }, { target: b, count: 2 }], eliminated: [b] },
      { t: 'episode', number: 3, chain: { designated: [a, b], winner: a }, eliminated: [b] },
      { t: 'episode', number: 4, finalChallenge: { finalist: a, companion: b }, eliminated: [c, d] },
      { t: 'episode', number: 5, eliminated: players },
      { t: 'episode', number: 6, kind: 'finale', votes: [{ target: a, count: 2 }, { target: b, count: 1 }], ballots: ballots([[c, a], [d, a], [f, b]]) },
    ];
    const { container } = render(EpisodeResults, { episodes: episodes as never });
    // The details of each vote, opened.
    for (const toggle of container.querySelectorAll<HTMLElement>('button[aria-expanded=false]')) toggle.click();
    expectEveryNameCuttable(container, players.map((p) => p.username));
  });

  it("the editor's player cards and button addresses", () => {
    const element = document.createElement('div');
    const editor = new Editor({
      element,
      extensions: editorExtensions(),
      content:
        `<div data-ov-node="articlePlayers" data-attrs='{"players":[{"uuid":"u","username":"${LONG}","label":"","badge":null}]}'></div>` +
        `<div data-ov-node="articleButton" data-attrs='{"label":"Voir","url":"https://orvelle.example/${LONG}"}'></div>`,
    });
    expectEveryCutLineTitled(element, '.ov-node-name, .ov-node-url');
    expect(element.querySelectorAll('.ov-node-name, .ov-node-url').length).toBe(2);
    editor.destroy();
  });
});
