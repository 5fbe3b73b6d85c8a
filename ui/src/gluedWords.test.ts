// @vitest-environment jsdom
// Words run together where a template's line break or a block's trimmed space leaves two
// pieces of text side by side in one line ("ordinateur.Disponible", "Personnene"): a check
// over the text of every screen, rendered with the fake community's content.
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import articles from '../../tests/kit/content/articles.json';
import feed from '../../tests/kit/content/feed.json';
import hostile from '../../tests/kit/content/hostile-article.json';
import profiles from '../../tests/kit/content/profiles.json';
import winners from '../../tests/kit/content/winners.json';
import { fakeBridge, removeFakeBridge, settle } from './test/fakeBridge';
import App from './App.svelte';
import ArticleView from './views/ArticleView.svelte';

afterEach(removeFakeBridge);
// Screens that fit their content to its width observe their size; jsdom has no layout.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
// Transitions end at once.
Element.prototype.animate ??= function () {
  const animation = { cancel() {}, set onfinish(done: () => void) { queueMicrotask(done); } };
  return animation as unknown as Animation;
};

// Elements that flow inline with the text around them; any other one starts a box of its own.
const INLINE = new Set(['A', 'ABBR', 'B', 'BUTTON', 'CODE', 'EM', 'I', 'IMG', 'KBD', 'LABEL', 'MARK', 'S', 'SMALL', 'SPAN', 'STRONG', 'SUB', 'SUP', 'TIME', 'U']);
const BOX_CLASS = /(?:^|\s)(?:[a-z0-9-]+:)*(?:block|flex|grid|table|hidden|absolute|fixed|float-left|float-right)(?:\s|$)/;
const UNSEEN = /(?:^|\s)(?:sr-only|sr-only-ov|hidden)(?:\s|$)/;
// A flex or grid container makes each child element a box of its own.
const LAYOUT = /(?:^|\s)(?:[a-z0-9-]+:)*(?:inline-)?(?:flex|grid)(?:\s|$)/;

// A side margin parts an element from its neighbours as a space would.
const MARGIN = /(?:^|\s)-?m[lrxse]-(?!0(?:\s|$))/;

const ownBox = (e: Element) => !INLINE.has(e.tagName) || BOX_CLASS.test(e.getAttribute('class') ?? '') || MARGIN.test(e.getAttribute('class') ?? '');

// The texts in order, a line break standing between two of them as null.
function seenTexts(root: Element): (Text | null)[] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT, {
    acceptNode: (n) => {
      if (n.nodeType === Node.ELEMENT_NODE) return (n as Element).tagName === 'BR' ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
      for (let e = n.parentElement; e && e !== root.parentElement; e = e.parentElement) {
        if (['SCRIPT', 'STYLE', 'TEXTAREA', 'svg'].includes(e.tagName) || UNSEEN.test(e.getAttribute('class') ?? '')) return NodeFilter.FILTER_REJECT;
      }
      return n.textContent ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
    },
  });
  const found: (Text | null)[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) found.push(n.nodeType === Node.TEXT_NODE ? (n as Text) : null);
  return found;
}

// True when nothing but inline flow lies between two neighbouring texts.
function sameLine(a: Text, b: Text): boolean {
  const range = document.createRange();
  range.setStartBefore(a);
  range.setEndAfter(b);
  const common = range.commonAncestorContainer as Element;
  const path = (t: Text) => {
    const list: Element[] = [];
    for (let e = t.parentElement; e && e !== common; e = e.parentElement) list.push(e);
    return list;
  };
  const [left, right] = [path(a), path(b)];
  if ([...left, ...right].some(ownBox)) return false;
  // Children of a flex or grid container sit apart; its bare text runs stay one.
  return !(LAYOUT.test(common.getAttribute?.('class') ?? '') && (left.length > 0 || right.length > 0));
}

// "ordinateur.|Disponible", "Personne|ne": a word or a sentence's end touching the next word.
export function gluedWords(root: Element): string[] {
  const texts = seenTexts(root);
  const glued: string[] = [];
  for (let i = 1; i < texts.length; i++) {
    const [left, right] = [texts[i - 1], texts[i]];
    if (!left || !right) continue;
    const [a, b] = [left.textContent!, right.textContent!];
    if (/[\p{L}\p{N}.!?…,;:]$/u.test(a) && /^[\p{L}\p{N}]/u.test(b) && sameLine(left, right)) glued.push(`${a.slice(-30)}|${b.slice(0, 30)}`);
  }
  return glued;
}

describe('the check itself', () => {
  it.each([
    ['a trimmed space inside a block', '<p>sur cet ordinateur.<!----><span>Disponible</span></p>', ['sur cet ordinateur.|Disponible']],
    ['two pieces of one word-run', '<dd>Personne<!---->ne l\'a pas utilisé</dd>', ["Personne|ne l'a pas utilisé"]],
    ['a space between', '<p>ordinateur. <span>Disponible</span></p>', []],
    ['separate paragraphs', '<div><p>Fin.</p><p>Début</p></div>', []],
    ['items of a row', '<div class="flex gap-2"><span>Titre</span><span>Sous-titre</span></div>', []],
    ['a line break', '<p>Fin.<br>Début</p>', []],
    ['a margin between', '<p><span>1er</span><span class="ml-1">sur 9</span></p>', []],
    ['a word styled in two parts', '<p><strong>B</strong>onjour</p>', ['B|onjour']],
  ])('%s', (_, html, want) => {
    const host = document.createElement('div');
    host.innerHTML = html;
    document.body.append(host);
    expect(gluedWords(host)).toEqual(want);
    host.remove();
  });
});

const ALICE = profiles.profiles[0];
const running = { install: 'ready', phase: 'running', minecraftVersion: '1.21.1', revision: 3, installedRevision: 3, version: '1.0.0' };

function host() {
  return fakeBridge({
    restore_session: { uuid: ALICE.uuid, username: 'Alice' },
    get_orvelle_profile: ALICE,
    set_staff_rank: null,
    admin_get_modpack: { draft: { mods: [], minecraftVersion: null }, dependencyIssues: [] },
    list_accounts: [{ uuid: ALICE.uuid, username: 'Alice' }],
    get_feed: feed.items,
    get_latest_winners: winners.winners,
    get_articles: articles.articles,
    get_article_drafts: [],
    get_article: ({ slug }) => articles.articles.find((a) => a.slug === slug) ?? hostile,
    get_game_status: running,
    get_game_logs: [],
    import_prompt_needed: false,
    get_settings: { ramMinMb: 2048, ramMaxMb: 4096, jvmArgs: '', javaPath: null, autoConnect: true, fullscreen: false, windowWidth: 1280, windowHeight: 720, minimizeWhilePlaying: false, openLogsOnLaunch: false, betaChannel: false, gameDir: null, personalModsEnabled: true },
    list_personal_mods: [{ file: 'sodium.jar', name: 'Sodium', version: '0.6.0', size: 1_200_000, enabled: true, issues: [] }],
    check_personal_mod_updates: [],
    detect_import_sources: [],
  });
}

describe('no words run together', () => {
  it('on any screen of the launcher, the game running', async () => {
    host();
    render(App);
    await waitFor(() => expect(screen.getByTestId('account-name').textContent).toBe('Alice'));
    const found: Record<string, string[]> = {};
    const buttons = () => [...document.querySelectorAll('nav button, aside button')].filter((b) => !/Panel/.test(b.textContent!));
    await waitFor(() => expect(buttons().some((b) => b.textContent!.trim() === 'Administration')).toBe(true));
    const screens = ['Accueil', 'Actualités', 'Saisons', 'Mon parcours', 'Logs', 'Administration', 'Paramètres'];
    for (const name of screens) {
      const button = buttons().find((b) => b.textContent!.trim() === name || b.getAttribute('aria-label') === name)!;
      await fireEvent.click(button);
      await settle(30);
      found[name] = gluedWords(document.body);
    }
    expect(found).toEqual(Object.fromEntries(screens.map((s) => [s, []])));
  });

  it.each([...articles.articles.map((a) => a.slug), 'article-piege'])('in the article %s', async (slug) => {
    fakeBridge({ get_article: slug === 'article-piege' ? hostile : articles.articles.find((a) => a.slug === slug), open_external: null });
    const { container } = render(ArticleView, { slug, onBack: vi.fn(), onEdit: vi.fn(), onPublicationChange: vi.fn() });
    await waitFor(() => expect(container.querySelector('.ov-article')).toBeTruthy());
    await settle();
    expect(gluedWords(container)).toEqual([]);
  });
});
