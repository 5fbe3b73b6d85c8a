// Accented capitals in the real window: every title the interface fits to its box or cuts
// with an ellipsis, given É, À, È and Ç, inks as high and as low as the same title drawn
// without its clip: the window's own screenshots, before and after the title's clip is let
// out above and below. Cards of the home view and the news, an article's title and its
// winner's name, the seasons' names in the seasons and the journey, the editor's title field.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { within } from './launcher.mjs';
import { decodePng } from './png.mjs';
import { World, waitFor } from './world.mjs';

const HOST = '01234567-89ab-cdef-0123-456789abcdef';
const ARTICLE = 'ete-a-l-ere-de-ca';
// Short and long, lower case and capitals: the long ones are fitted smaller, down to wrapping.
const TITLES = [
  'Été à l’ère de Ça',
  'Mise à jour du modpack',
  'Soirée spéciale : Ève, Ça et À-côtés',
  'ÇA REPART À L’ÉTÉ : ÈRE NOUVELLE POUR TOUS LES JOUEURS DU SERVEUR ET LEURS AMIS',
  'Éclairs à l’ère des Français',
  'Ça, été, ère, à bientôt',
];
const SEASON_NAMES = ['L’été des Français', 'À l’ère de Ça', 'Ève, Élan et Çà'];
// Too long for one line of the banner even at its smallest size, from a window of 1100 px.
const HERO = {
  title: 'Bilan de la saison 4 : la finale, le vote du jury et toutes les récompenses de Samuel',
  text: 'Tout ce qui change cette semaine sur le serveur : nouvelles règles, nouveaux lieux, un calendrier revu et la liste des gagnants',
};
// One word wider than a card.
const WORD = 'A'.repeat(60);

const content = (name) => JSON.parse(readFileSync(new URL(`../kit/content/${name}.json`, import.meta.url), 'utf8'));

const feed = {
  items: [
    { id: 'une', type: 'article', ...HERO, image: null, article: null, button: null, applications: null },
    ...[...TITLES.slice(0, 2), WORD, ...TITLES.slice(2)].map((title, i) => ({ id: `titre-${i}`, type: 'article', title, text: 'Tout ce qui change cette semaine.', image: null, article: null, button: null, applications: null })),
  ],
};
// Legal player names of the widest letters: 16 characters.
const WIDE = 'W'.repeat(16);
const widePlayer = (i) => ({ uuid: `00000000-0000-4000-8000-0000000000${String(i).padStart(2, '0')}`, username: i === 0 ? WIDE : `${'W'.repeat(15)}${i}` });
const [W0, W1, W2, W3, W4, W5] = [0, 1, 2, 3, 4, 5].map(widePlayer);
const listing = (slug, title, season = null, name = null) => ({
  slug, title, date: '2026-10-20T08:00:00Z', summary: 'Ce qui change.', image: null, season,
  seasonInfo: season === null ? null : { name, color: '#2bb3a0', winner: W0 }, button: null, applications: null, views: 12,
});
// A season's summary whose every episode sheet names the wide players: a vote to keep one of
// three, a duel, chains, a final challenge, eliminations alone and a finale with its ballots.
const ballots = (pairs) => pairs.map(([voter, target]) => ({ voter, target, tiebreak: false }));
const WIDE_SEASON = {
  slug: 'season-1', title: 'Saison 1', image: null, date: '2026-09-28T20:00:00Z', updatedAt: '2026-09-28T20:00:00Z',
  author: 'Alice', authorUuid: HOST, season: 1, draft: false, views: 3, canEdit: false, canPublish: false,
  seasonInfo: { name: SEASON_NAMES[0], color: '#2bb3a0', date: '2026-09-28', colorEditable: false, nameEditable: false, winner: W0 },
  blocks: [
    { t: 'players', players: [W0, W1].map((p) => ({ ...p, label: 'Finaliste', badge: null })) },
    { t: 'episode', number: 1, votes: [{ target: W0, count: 6 }, { target: W1, count: 4 }, { target: W2, count: 1 }], eliminated: [W2],
      ballots: ballots([[W3, W0], [W4, W1], [W5, W2]]), patron: W3, block: [W0, W1, W2] },
    { t: 'episode', number: 2, votes: [{ target: W0, count: 3 }, { target: W1, count: 2 }], eliminated: [W1] },
    { t: 'episode', number: 3, twist: 'Réaction en chaîne', chain: { designated: [W0, W1], winner: W0 }, eliminated: [W1] },
    { t: 'episode', number: 4, finalChallenge: { finalist: W0, companion: W1 }, eliminated: [W2, W3] },
    { t: 'episode', number: 5, eliminated: [W0, W1, W2, W3, W4, W5] },
    { t: 'episode', number: 6, kind: 'finale', votes: [{ target: W0, count: 4 }, { target: W1, count: 2 }],
      ballots: ballots([[W2, W0], [W3, W0], [W4, W1], [W5, W0]]) },
  ],
};
const articles = {
  articles: [
    listing(ARTICLE, TITLES[0]),
    ...TITLES.slice(1).map((title, i) => listing(`titre-${i}`, title)),
    ...SEASON_NAMES.map((name, i) => listing(`season-${i + 1}`, `Saison ${i + 1}`, i + 1, name)),
  ],
};
function article() {
  const base = content('articles').articles.find((a) => a.slug === 'mise-a-jour-du-modpack');
  const { removable, ...rest } = base;
  const winner = { t: 'players', players: [{ uuid: HOST, username: 'Ça_Été_À_l’Ère', label: 'Gagnant', badge: null }] };
  return { ...rest, slug: ARTICLE, title: TITLES[0], blocks: [...rest.blocks, winner], canEdit: false, canPublish: false };
}
function profile() {
  const alice = content('profiles').profiles.find((p) => p.uuid === HOST);
  const season = alice.seasons[0];
  return { ...alice, seasons: SEASON_NAMES.map((name, i) => ({ ...season, seasonNumber: 3 - i, name })) };
}

let world;
before(async () => {
  world = await new World().start();
  await world.script({ method: 'GET', path: '/feed', status: 200, body: feed });
  await world.script({ method: 'GET', path: '/articles', status: 200, body: articles });
  await world.script({ method: 'GET', path: `/articles/${ARTICLE}`, status: 200, body: article() });
  await world.script({ method: 'GET', path: '/articles/season-1', status: 200, body: WIDE_SEASON });
  await world.script({ method: 'GET', path: '/seasons/latest-winners', status: 200,
    body: { winners: [W0, W1, W2].map((w, i) => ({ seasonNumber: 3 - i, name: SEASON_NAMES[i], winnerUuid: w.uuid, winnerUsername: w.username })) } });
  await world.script({ method: 'GET', path: `/players/${HOST}`, status: 200, body: profile() });
});
after(() => world?.stop());

// In the page: title `i` of `selector` scrolled into view, and the band around its text where
// its marks may ink, in the window's pixels.
const BAND = `const [selector, i] = arguments;
  const el = [...document.querySelectorAll(selector)][i];
  el.scrollIntoView({ block: 'center' });
  await document.fonts.ready;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // A field's text is not in the page's tree: its box stands for it.
  const range = document.createRange();
  range.selectNodeContents(el);
  const box = el.getBoundingClientRect(), text = el.tagName === 'TEXTAREA' ? box : range.getBoundingClientRect();
  const em = parseFloat(getComputedStyle(el).fontSize);
  return {
    text: (el.value ?? el.textContent).trim(), dpr: devicePixelRatio, width: innerWidth,
    left: Math.ceil(box.left), right: Math.floor(box.right),
    top: Math.max(0, Math.floor(text.top - 0.4 * em)), bottom: Math.min(innerHeight - 1, Math.ceil(text.bottom + 0.2 * em)),
  };`;

// In the page: lets title `i` out of its clip (`open`), or puts its own style back. A wide
// padding, given back by the margin, lets the clip take in all the marks ink above and below
// the text without moving it; across, the title stays cut as it was (a field's text, an
// ellipsis).
const UNCLIP = `const [selector, i, open] = arguments;
  const el = [...document.querySelectorAll(selector)][i];
  if (open) {
    el.dataset.style = el.getAttribute('style') ?? '';
    el.style.setProperty('padding-block', '0.6em', 'important');
    el.style.setProperty('margin-block', '-0.6em', 'important');
  } else {
    el.setAttribute('style', el.dataset.style);
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`;

async function shot(l) {
  return decodePng(Buffer.from(await l.request('GET', `/session/${l.session}/screenshot`), 'base64'));
}

const distance = (a, b) => Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]);

function sameBand(a, b, band) {
  for (let y = band.top; y <= band.bottom; y++)
    for (let x = band.left; x <= band.right; x++) if (distance(a.at(x, y), b.at(x, y)) > 0) return false;
  return true;
}

// Title `i` as shown and as drawn without its clip, taken again until the shown one is the
// same after as before: a loaded machine may still be laying the page out meanwhile (a notice
// sliding in, a card above taking its height).
async function shownAndWhole(l, selector, i, band) {
  let shown = await shot(l);
  for (let tries = 0; ; tries++) {
    await l.run(UNCLIP, selector, i, true);
    const whole = await shot(l);
    await l.run(UNCLIP, selector, i, false);
    const again = await shot(l);
    if (sameBand(shown, again, band) || tries === 5) return { shown, whole };
    shown = again;
  }
}

// The first and last rows of the band holding ink: a pixel far from the band's corner, its
// background.
function inkRows(picture, band) {
  const background = picture.at(band.left, band.top);
  const rows = [];
  for (let y = band.top; y <= band.bottom; y++)
    for (let x = band.left; x <= band.right; x++)
      if (distance(picture.at(x, y), background) > 96) {
        rows.push(y);
        break;
      }
  return rows.length ? { top: rows[0], bottom: rows.at(-1) } : null;
}

// Each title of `selector`: its ink as shown and as drawn without its clip, and the pixels the
// clip takes away; only the faulty ones are returned.
async function clippedInk(l, selector) {
  const count = await l.run('return document.querySelectorAll(arguments[0]).length', selector);
  assert.ok(count > 0, `no ${selector}`);
  const faults = [];
  for (let i = 0; i < count; i++) {
    const band = await l.run(BAND, selector, i);
    assert.equal(band.dpr, 1);
    const { shown, whole } = await shownAndWhole(l, selector, i, band);
    assert.equal(shown.width, band.width);
    let cut = 0;
    for (let y = band.top; y <= band.bottom; y++)
      for (let x = band.left; x <= band.right; x++) if (distance(shown.at(x, y), whole.at(x, y)) > 48) cut++;
    const ink = { shown: inkRows(shown, band), whole: inkRows(whole, band) };
    if (cut > 0 || JSON.stringify(ink.shown) !== JSON.stringify(ink.whole)) faults.push({ title: band.text, cut, ...ink });
  }
  return faults;
}

const nav = (l, label) =>
  waitFor(l, `const b = [...document.querySelectorAll('nav button')].find((b) => b.textContent.includes(arguments[0])); b?.click(); return !!b;`, label);

test('accented capitals keep their marks in the fitted and cut titles', async (t) => {
  const host = await world.signedIn('host');
  await within(host, 'titles', async () => {
    for (const [width, height] of [[1100, 900], [1920, 1000]]) {
      await host.resize(width, height);

      await t.test(`${width} px: the cards of the home view`, async () => {
        await nav(host, 'Accueil');
        await waitFor(host, 'return document.querySelectorAll(".article-card h3").length === arguments[0]', TITLES.length + 1);
        // The fitting follows the width: let it land.
        await sleep(300);
        await host.screenshotOf(`titles-home-${width}`, '.card-row');
        assert.deepEqual(await clippedInk(host, '.article-card h3'), []);
      });

      await t.test(`${width} px: the cards of the news`, async () => {
        await nav(host, 'Actualités');
        await waitFor(host, 'return [...document.querySelectorAll(".article-card h3")].some((h) => h.textContent === arguments[0])', TITLES[3]);
        await sleep(300);
        await host.run('[...document.querySelectorAll(".article-card")].find((c) => c.textContent.includes(arguments[0])).scrollIntoView({ block: "center" })', TITLES[3]);
        await host.screenshotOf(`titles-news-${width}`, { selector: '.article-card', text: TITLES[3] });
        assert.deepEqual(await clippedInk(host, '.article-card h3'), []);
      });

      await t.test(`${width} px: an article's title and its winner's name`, async () => {
        await waitFor(host, `const card = [...document.querySelectorAll('.article-card')].find((c) => c.querySelector('h3').textContent === arguments[0]);
          card?.querySelector('button').click(); return !!card;`, TITLES[0]);
        await waitFor(host, 'return document.querySelector(".ov-header .ov-title")?.textContent === arguments[0]', TITLES[0]);
        await sleep(300);
        await host.screenshotOf(`titles-article-${width}`, '.ov-header');
        assert.deepEqual(await clippedInk(host, '.ov-header .ov-title, .ov-article .font-display.truncate'), []);
      });

      await t.test(`${width} px: the seasons' names, in the seasons and the journey`, async () => {
        await nav(host, 'Saisons');
        await waitFor(host, 'return document.querySelectorAll(".season-row").length === arguments[0]', SEASON_NAMES.length);
        await host.screenshotOf(`titles-seasons-${width}`, '.season-row');
        assert.deepEqual(await clippedInk(host, '.season-row .font-display.truncate'), []);
        await nav(host, 'Mon parcours');
        await waitFor(host, 'return document.querySelectorAll(".season-row").length === arguments[0]', SEASON_NAMES.length);
        assert.deepEqual(await clippedInk(host, '.season-row .font-display.truncate'), []);
      });

      await t.test(`${width} px: the title field of the editor`, async () => {
        await nav(host, 'Actualités');
        await waitFor(host, `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('+ Nouvel article')); b?.click(); return !!b;`);
        await waitFor(host, 'return !!document.querySelector(".ov-prose")?.editor');
        await host.run(`const field = document.querySelector('textarea.ov-title-field');
          field.value = arguments[0]; field.dispatchEvent(new Event('input', { bubbles: true }));`, TITLES[0]);
        await sleep(300);
        await host.screenshotOf(`titles-editor-${width}`, '.ov-header');
        assert.deepEqual(await clippedInk(host, 'textarea.ov-title-field'), []);
        await waitFor(host, `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('← Retour')); b?.click(); return !!b;`);
        await waitFor(host, `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Quitter sans enregistrer')); b?.click(); return !!b;`);
        await waitFor(host, 'return document.querySelector("main").dataset.view !== "editor"');
      });
    }
  });
});

// In the page: each element of `selector` whose text runs past what the window shows of its
// container's inner box (past the window's edge, or cut at its own box's edge) without a sign:
// a title cut with an ellipsis must carry its whole text as its tooltip.
const UNSEEN_TEXT = `const [selector] = arguments;
  await document.fonts.ready;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const faults = [];
  for (const el of document.querySelectorAll(selector)) {
    const text = el.textContent.trim();
    const box = el.getBoundingClientRect();
    const container = el.parentElement.getBoundingClientRect(), padding = getComputedStyle(el.parentElement);
    const left = Math.max(0, box.left, container.left + parseFloat(padding.paddingLeft));
    const right = Math.min(innerWidth, box.right, container.right - parseFloat(padding.paddingRight));
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = [...range.getClientRects()];
    const from = Math.min(...lines.map((r) => r.left)), to = Math.max(...lines.map((r) => r.right));
    if (from >= left - 0.5 && to <= right + 0.5) continue;
    if (getComputedStyle(el).textOverflow === 'ellipsis' && el.title === text) continue;
    faults.push({ text: text.slice(0, 40), lines: lines.length, shown: [Math.round(left), Math.round(right)], drawn: [Math.round(from), Math.round(to)] });
  }
  return faults;`;

test('whole titles at the default and the smallest width: the banner, its text and a card of one long word', async (t) => {
  const host = await world.signedIn('host');
  await within(host, 'titles-whole', async () => {
    for (const [width, height] of [[1100, 700], [900, 700]]) {
      await host.resize(width, height);
      await t.test(`${width} px: the home view`, async () => {
        await nav(host, 'Accueil');
        await waitFor(host, 'return document.querySelector(".feed-hero h1")?.textContent === arguments[0]', HERO.title);
        await waitFor(host, 'return [...document.querySelectorAll(".article-card h3")].some((h) => h.textContent === arguments[0])', WORD);
        // The fitting follows the width: let it land.
        await sleep(300);
        await host.run('document.querySelector("main").scrollTo(0, 0)');
        await host.screenshotOf(`titles-whole-hero-${width}`, '.feed-hero h1');
        assert.deepEqual(await host.run(UNSEEN_TEXT, '.feed-hero h1, .feed-hero h1 + p'), []);
        await host.run('[...document.querySelectorAll(".article-card h3")].find((h) => h.textContent === arguments[0]).scrollIntoView({ block: "center" })', WORD);
        await host.screenshotOf(`titles-whole-word-${width}`, { selector: '.article-card h3', text: WORD });
        assert.deepEqual(await host.run(UNSEEN_TEXT, '.article-card h3'), []);
      });
      await t.test(`${width} px: the editor's status`, async () => {
        await nav(host, 'Actualités');
        await waitFor(host, `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('+ Nouvel article')); b?.click(); return !!b;`);
        await waitFor(host, 'return !!document.querySelector(".ov-prose")?.editor');
        await host.run(`const field = document.querySelector('textarea.ov-title-field');
          field.value = arguments[0]; field.dispatchEvent(new Event('input', { bubbles: true }));`, TITLES[0]);
        await waitFor(host, 'return document.querySelector(".ov-editor-bar [role=status]")?.textContent === "Modifications non enregistrées"');
        await host.screenshotOf(`titles-whole-status-${width}`, '.ov-editor-bar [role=status]');
        // Shown whole, clear of the bar's buttons, and its text in its tooltip should an error cut it.
        const status = await host.run(`const status = document.querySelector('.ov-editor-bar [role=status]');
          const box = status.getBoundingClientRect();
          const over = [...document.querySelectorAll('.ov-editor-bar button')].filter((b) => {
            const r = b.getBoundingClientRect();
            return r.left < box.right && box.left < r.right && r.top < box.bottom && box.top < r.bottom;
          });
          return { whole: status.scrollWidth <= status.clientWidth, tooltip: status.title, over: over.map((b) => b.textContent.trim()) };`);
        assert.deepEqual(status, { whole: true, tooltip: 'Modifications non enregistrées', over: [] });
        await waitFor(host, `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('← Retour')); b?.click(); return !!b;`);
        await waitFor(host, `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('Quitter sans enregistrer')); b?.click(); return !!b;`);
        await waitFor(host, 'return document.querySelector("main").dataset.view !== "editor"');
      });
    }
  });
});

// In the page: each element of `scope` whose own text holds `name`, where it runs out of its
// scope's inner box or the window, is cut without an ellipsis and its whole text as tooltip,
// or stands over another text of its scope; and a main area that scrolls sideways.
const WIDE_NAME_FAULTS = `const [scope, name] = arguments;
  await document.fonts.ready;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const faults = [];
  const main = document.querySelector('main');
  if (main.scrollWidth > main.clientWidth) faults.push('the main area scrolls sideways by ' + (main.scrollWidth - main.clientWidth) + ' px');
  const meet = (a, b) => ({ left: Math.max(a.left, b.left), top: Math.max(a.top, b.top), right: Math.min(a.right, b.right), bottom: Math.min(a.bottom, b.bottom) });
  const drawn = (el) => {
    const range = document.createRange();
    range.selectNodeContents(el);
    return range.getBoundingClientRect();
  };
  // What the window shows of an element's text: within every box that clips it.
  const shown = (el) => {
    let r = meet(drawn(el), { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
    for (let e = el; e; e = e.parentElement) if (getComputedStyle(e).overflowX !== 'visible') r = meet(r, e.getBoundingClientRect());
    return r;
  };
  const ownText = (e) => [...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.data.trim());
  for (const area of document.querySelectorAll(scope)) {
    const texts = [...area.querySelectorAll('*')].filter(ownText);
    const box = area.getBoundingClientRect(), pad = getComputedStyle(area);
    const inner = meet({ left: box.left + parseFloat(pad.paddingLeft), top: box.top, right: box.right - parseFloat(pad.paddingRight), bottom: box.bottom },
      { left: 0, top: -Infinity, right: innerWidth, bottom: Infinity });
    for (const el of texts.filter((e) => e.textContent.includes(name))) {
      const text = el.textContent.trim(), d = drawn(el), s = shown(el);
      const label = text.slice(0, 24) + ' in ' + area.className.split(' ')[0];
      if (s.left < inner.left - 0.5 || s.right > inner.right + 0.5) faults.push(label + ': shown from ' + Math.round(s.left) + ' to ' + Math.round(s.right) + ', its box ' + Math.round(inner.left) + ' to ' + Math.round(inner.right));
      const cut = d.left < s.left - 0.5 || d.right > s.right + 0.5;
      if (cut && !(getComputedStyle(el).textOverflow === 'ellipsis' && el.title === text)) faults.push(label + ': cut without an ellipsis and its tooltip');
      for (const other of texts) {
        if (other.contains(el) || el.contains(other)) continue;
        const o = meet(s, shown(other));
        if (o.right - o.left > 1 && o.bottom - o.top > 1) faults.push(label + ': over "' + other.textContent.trim().slice(0, 24) + '"');
      }
    }
  }
  return faults;`;

test('wide player names: whole or cut with an ellipsis and their tooltip, over no other text, and nothing scrolls sideways', async (t) => {
  const host = await world.signedIn('host');
  await within(host, 'wide-names', async () => {
    for (const [width, height] of [[900, 600], [1100, 700], [1280, 800]]) {
      await host.resize(width, height);
      await t.test(`${width} × ${height}: the home's last winners`, async () => {
        await nav(host, 'Accueil');
        await waitFor(host, 'return document.querySelectorAll(".winner").length === 3');
        await host.run('document.querySelector(".winner").scrollIntoView({ block: "center" })');
        await host.screenshotOf(`wide-names-home-${width}`, { selector: '.winner', text: WIDE });
        assert.deepEqual(await host.run(WIDE_NAME_FAULTS, '.winner', WIDE.slice(0, 15)), []);
      });
      await t.test(`${width} × ${height}: the seasons' winners`, async () => {
        await nav(host, 'Saisons');
        await waitFor(host, 'return document.querySelectorAll(".season-row").length === arguments[0]', SEASON_NAMES.length);
        await host.screenshotOf(`wide-names-seasons-${width}`, { selector: '.season-row', text: WIDE });
        assert.deepEqual(await host.run(WIDE_NAME_FAULTS, '.season-row', WIDE.slice(0, 15)), []);
      });
      await t.test(`${width} × ${height}: a season's episode sheets`, async () => {
        await waitFor(host, 'const b = document.querySelector(\'.season-row[data-season="1"] button\'); b?.click(); return !!b;');
        await waitFor(host, 'return document.querySelectorAll(".ov-article .episode").length === arguments[0]', 6);
        // The details of each vote, opened.
        await host.run('document.querySelectorAll(".episode button[aria-expanded=false]").forEach((b) => b.click())');
        await host.run('document.querySelector(".episode").scrollIntoView({ block: "start" })');
        await host.screenshotOf(`wide-names-episodes-${width}`, { selector: '.episode', text: WIDE });
        assert.deepEqual(await host.run(WIDE_NAME_FAULTS, '.ov-article .episode', WIDE.slice(0, 15)), []);
      });
    }
  });
});
