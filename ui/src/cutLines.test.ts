// @vitest-environment jsdom
import { Editor } from '@tiptap/core';
import { fireEvent, render } from '@testing-library/svelte';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeBridge, removeFakeBridge, settle } from './test/fakeBridge';
import ArticleBody from './lib/article/ArticleBody.svelte';
import AccountCard from './screens/AccountCard.svelte';
import { editorExtensions } from './lib/editor/extensions';

// A name or an address cut with an ellipsis keeps its whole text as a tooltip: a player name
// of wide letters does not fit a card, nor the winner's at its size.
const LONG = 'WWWWWWWWWWWWWWWW';

function expectEveryCutLineTitled(root: ParentNode, selector = '.truncate') {
  const cut = [...root.querySelectorAll<HTMLElement>(selector)];
  expect(cut.length).toBeGreaterThan(0);
  for (const line of cut) expect(line.title, line.outerHTML).toBe(line.textContent?.trim());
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
