// What the web view itself offers a player in the real launcher: its context menu, read
// through the accessibility bus after a real right-click, and what its entries do to the
// player's folders and to the page; and web processes that die, killed as the system's
// out-of-memory killer would.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { eventually, within } from './launcher.mjs';
import { blackPng } from './png.mjs';
import { PICTURE_OF } from './pictures.mjs';
import { DRAWN, launcherPid, photoFeed, residentMb, webProcesses } from './photos.mjs';
import { World, click, mainWindow, waitFor } from './world.mjs';

const ACCESSIBLE = new URL('./accessible.py', import.meta.url).pathname;
const demo = JSON.parse(readFileSync(new URL('../kit/content/articles.json', import.meta.url), 'utf8'));
const ARTICLE = 'guide-de-la-saison-4';
// The editing entries, by their labels: a text field's and a selection's, spelling included.
const EDITING = new Set(['Cut', 'Copy', 'Paste', 'Paste As Plain Text', 'Delete', 'Select All', 'Input Methods',
  'Insert Unicode Control Character', 'Insert Emoji', 'Ignore Spelling', 'Learn Spelling', 'No Guesses Found']);

let world;
before(async () => {
  world = await new World().start();
});
after(() => world?.stop());

function accessible(...args) {
  return JSON.parse(execFileSync('/usr/bin/python3', [ACCESSIBLE, ...args.map(String)], { encoding: 'utf8' }));
}

// The player's files: every path under `root` with its content (folders as "/").
function snapshot(root) {
  const all = {};
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) {
        all[path] = '/';
        walk(path);
      } else all[path] = readFileSync(path, 'utf8');
    }
  };
  walk(root);
  return all;
}

// A right-click with the pointer on the middle of the element, as a person would; resolves
// once the page has seen it.
async function rightClick(launcher, selector) {
  const seen = await launcher.run(`if (!window.__counting) {
      window.__counting = true;
      window.__rightClicks = 0;
      document.addEventListener('contextmenu', () => window.__rightClicks++, true);
    }
    return window.__rightClicks;`);
  const [x, y] = await launcher.run(`const e = document.querySelector(arguments[0]);
    e.scrollIntoView({ block: 'center' });
    const r = e.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, selector);
  execFileSync('xdotool', ['mousemove', '--window', mainWindow(), String(x), String(y), 'click', '3']);
  await waitFor(launcher, 'return window.__rightClicks > arguments[0]', seen);
}

const closeMenus = () => execFileSync('xdotool', ['key', 'Escape', 'Escape']);

// The demo article with a link to a file on the community site, whose name the player
// already has in their download folder and home folder, as has its picture's.
test('the context menu of the article view offers no browser entry, and its entries change nothing', async () => {
  const article = structuredClone(demo.articles.find((a) => a.slug === ARTICLE));
  article.blocks.unshift({ t: 'paragraph', children: [{ t: 'link', href: `${world.base}/fichiers/guide.pdf`, children: [{ t: 'text', text: 'Le guide en PDF' }] }] },
    { t: 'image', src: '/content/images/guide.png', alt: 'Le guide', layout: 'full' });
  await world.script({ method: 'GET', path: `/articles/${ARTICLE}`, status: 200, body: article });
  await world.script({ method: 'GET', path: '/fichiers/guide.pdf', status: 200, body: '%PDF du site', contentType: 'application/pdf' });

  const player = await world.signedIn('player', { env: { NO_AT_BRIDGE: '0' } });
  const home = player.env.HOME;
  const downloads = join(home, 'Téléchargements');
  mkdirSync(downloads);
  writeFileSync(join(player.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n');
  for (const folder of [home, downloads])
    for (const name of ['guide.pdf', 'guide.png']) writeFileSync(join(folder, name), `le fichier du joueur : ${name}`);

  await within(player, 'web-view-context-menu', async () => {
    const pid = launcherPid(player);
    await waitFor(player, 'return [...document.querySelectorAll("nav button")].some((b) => b.innerText.includes("Actualités"))');
    assert.ok(await click(player, 'Actualités', 'nav button'));
    await waitFor(player, `const card = [...document.querySelectorAll('.article-card')].find((c) => c.textContent.includes(arguments[0]));
      card?.querySelector('button').click(); return !!card;`, article.title);
    await waitFor(player, 'return !!document.querySelector(".ov-prose a[href$=\'guide.pdf\']")');
    await waitFor(player, 'const img = document.querySelector(".ov-prose img[src*=\'guide.png\']"); return img?.complete && img.naturalWidth > 0');
    await player.run('window.__unchanged = true');
    const before = snapshot(home);
    const opened = world.opened();

    const targets = {
      link: '.ov-prose a[href$="guide.pdf"]',
      picture: '.ov-prose img[src*="guide.png"]',
      page: 'main h1',
    };
    const offered = {};
    for (const [name, selector] of Object.entries(targets)) {
      await rightClick(player, selector);
      offered[name] = accessible('menu', pid);
      closeMenus();
      // Every entry, each from a menu of its own.
      for (let i = 0; i < offered[name].length; i++) {
        await rightClick(player, selector);
        accessible('menu', pid, i);
        await sleep(1500);
        closeMenus();
      }
    }
    // Whatever the entries started has had time to end.
    await sleep(3000);
    const after = snapshot(home);
    const changed = [...new Set([...Object.keys(before), ...Object.keys(after)])].filter((path) => before[path] !== after[path])
      .map((path) => `${path}: ${JSON.stringify(before[path] ?? null)} → ${JSON.stringify(after[path] ?? null)}`);
    const page = await eventually(() => player.run(`return location.href + (window.__unchanged ? ' as it was' : ' reloaded')`));
    assert.deepEqual({ offered, changed, page }, { offered: { link: [], picture: [], page: [] }, changed: [], page: 'ov://localhost/ as it was' });
    assert.ok(await player.run('return !!document.querySelector(arguments[0])', targets.link));
    assert.equal((await player.request('GET', `/session/${player.session}/window/handles`)).length, 1);
    assert.deepEqual(world.opened(), opened);

    // Over a selection, and in a text field, the editing entries stay, and only they.
    await player.run(`const title = document.querySelector(arguments[0]);
      getSelection().selectAllChildren(title);`, targets.page);
    await rightClick(player, targets.page);
    const selection = accessible('menu', pid);
    closeMenus();
    assert.ok(selection.includes('Copy') && selection.every((entry) => EDITING.has(entry)), selection.join(', '));
    assert.ok(await click(player, 'Paramètres', 'button'));
    const field = 'input[placeholder^="Vide : réglages"]';
    await waitFor(player, 'return !!document.querySelector(arguments[0])', field);
    await rightClick(player, field);
    const editing = accessible('menu', pid);
    closeMenus();
    assert.ok(editing.includes('Paste') && editing.every((entry) => EDITING.has(entry)), editing.join(', '));
  });
});

const PLAYER = 'Maelle_Craft';
const RELOADED = "L'affichage du launcher s'est arrêté (plantage) : la page est rechargée.";
const GIVEN_UP = "L'affichage du launcher s'est arrêté 4 fois en une minute (plantage) : il n'est plus rechargé ; redémarrez le launcher.";
const ASKED = ["L'affichage du launcher s'est arrêté plusieurs fois.", 'Redémarrez le launcher pour continuer.'];

// Kills the page's web processes, once there are some; answers their ids.
// The staff member signed in opens a new article, the cursor in its title.
async function newArticle(staff) {
  await waitFor(staff, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', STAFF);
  assert.ok(await click(staff, 'Actualités', 'nav button'));
  await waitFor(staff, `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('+ Nouvel article'));
    b?.click(); return !!b;`);
  await waitFor(staff, 'return !!document.querySelector(".ov-prose")?.editor');
  await staff.run('document.querySelector(arguments[0]).focus()', 'textarea[aria-label="Titre de l\'article"]');
}

async function killWebProcesses(pid) {
  const killed = await eventually(() => webProcesses(pid).length > 0 && webProcesses(pid));
  for (const web of killed) process.kill(web, 'SIGKILL');
  return killed;
}

// The driver's session ended with the page's process: a new one attaches to the window and
// waits for the page loaded again (its marker gone) to meet `condition`. On a loaded machine
// the new session may first find the dying page and end with it: it attaches once more.
async function attachToNewPage(launcher, condition, ...args) {
  const test = `return !window.__before && (() => { ${condition} })()`;
  await eventually(async () => {
    await launcher.attach();
    await waitFor(launcher, test, ...args);
    return true;
  }, { tries: 3, every: 500 });
}

// The page is a new one, shows the player and answers a command.
async function cameBack(launcher) {
  await attachToNewPage(launcher, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', PLAYER);
  const { ok } = await launcher.invoke('get_settings');
  assert.equal(ok.ramMaxMb, 4096);
  await launcher.run('window.__before = true');
}

test('a web process that dies is replaced: the page comes back signed in, answers, and its log says why', async () => {
  const player = await world.signedIn('player', { attached: true });
  await within(player, 'web-process-killed', async () => {
    const pid = launcherPid(player);
    await waitFor(player, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', PLAYER);
    await player.run('window.__before = true');
    await killWebProcesses(pid);
    await cameBack(player);
    const { ok: log } = await player.invoke('get_game_logs');
    assert.ok(log.some((entry) => entry.text === RELOADED), log.map((entry) => entry.text).join('\n'));
  });
});

// Whether a window named Orvelle is shown.
function windowShown() {
  try {
    execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvelle$'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

test('a page that keeps dying is not reloaded forever: past a few times a minute, a dialog asks to restart, its button closes the launcher, and a restart brings it back', async () => {
  const player = await world.signedIn('player', { env: { NO_AT_BRIDGE: '0' }, attached: true });
  await within(player, 'web-process-killed-again', async () => {
    const pid = launcherPid(player);
    const ended = new Promise((resolve) => player.process.once('exit', (code, signal) => resolve({ code, signal })));
    await waitFor(player, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', PLAYER);
    await player.run('window.__before = true');
    for (let death = 1; death <= 3; death++) {
      await killWebProcesses(pid);
      await cameBack(player);
    }
    const last = await killWebProcesses(pid);
    assert.deepEqual(accessible('dialog', pid), { texts: ASKED, buttons: ['Fermer'] });
    await eventually(() => player.log.includes(`[shell] ${GIVEN_UP}`));
    // Not reloaded: no web process started again.
    await sleep(2000);
    assert.deepEqual(webProcesses(pid).filter((web) => !last.includes(web)), []);
    assert.ok(windowShown());
    // "Fermer" leaves no empty window behind: the launcher ends, as when its window is closed.
    assert.deepEqual(accessible('dialog', pid, 'Fermer'), { texts: ASKED, buttons: ['Fermer'] });
    const end = await Promise.race([ended, sleep(30000).then(() => 'still running')]);
    assert.deepEqual(end, { code: 0, signal: null });
    assert.equal(windowShown(), false);
  });
  // The dialog's advice, followed: the launcher, restarted over the same folders, shows the
  // player again and answers.
  const again = await world.launcher({ root: player.root });
  await within(again, 'restarted-after-web-process-deaths', async () => {
    await waitFor(again, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', PLAYER);
    const { ok } = await again.invoke('get_settings');
    assert.equal(ok.ramMaxMb, 4096);
  });
});

const STAFF = 'Lucien_Mod';
const keys = (l, list) =>
  l.request('POST', `/session/${l.session}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: list.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) }],
  });
const ENTER = '\uE007';

test('a page that dies while an article is being written comes back to the editor with the text, unsaved, and saves it', async () => {
  const staff = await world.signedIn('staff', { attached: true });
  await within(staff, 'web-process-killed-while-writing', async () => {
    const pid = launcherPid(staff);
    await newArticle(staff);
    await keys(staff, [...'Compte rendu du tournoi', ENTER, ...'Une première ligne tapée à la main.']);
    await waitFor(staff, 'return document.querySelector(".ov-prose").textContent === arguments[0]', 'Une première ligne tapée à la main.');
    await waitFor(staff, 'return document.querySelector(".ov-editor-bar [role=status]").textContent.trim() === "Modifications non enregistrées"');
    // The page's session storage has it once the typing pauses.
    await waitFor(staff, 'return (sessionStorage.getItem("ov-editor-draft") ?? "").includes("tapée à la main")');
    await staff.run('window.__before = true');

    await killWebProcesses(pid);
    await attachToNewPage(staff, 'return document.querySelector("main")?.dataset.view === "editor" && !!document.querySelector(".ov-prose")?.editor');
    assert.equal(await staff.run('return document.querySelector("textarea").value'), 'Compte rendu du tournoi');
    assert.equal(await staff.run('return document.querySelector(".ov-prose").textContent'), 'Une première ligne tapée à la main.');
    assert.equal(await staff.run('return document.querySelector(".ov-editor-bar [role=status]").textContent.trim()'), 'Modifications non enregistrées');
    await staff.screenshotOf('editor-after-web-process-death', { selector: '.ov-prose', text: 'tapée à la main' });

    // Saved, it is the service's: the kept copy goes, and leaving asks nothing.
    assert.ok(await click(staff, 'Enregistrer le brouillon'));
    await waitFor(staff, 'return document.querySelector(".ov-editor-bar [role=status]").textContent.trim() === "Enregistré"');
    const created = (await world.control('requests')).filter((r) => r.method === 'POST' && r.path === '/articles');
    assert.equal(created.length, 1);
    assert.deepEqual(JSON.parse(Buffer.from(created[0].body, 'base64').toString('utf8')).blocks,
      [{ t: 'paragraph', children: [{ t: 'text', text: 'Une première ligne tapée à la main.' }] }]);
    assert.equal(await staff.run('return sessionStorage.getItem("ov-editor-draft")'), null);
  });
});

test("a change typed during a new article's first save comes back after a page death as that article's, and saving it makes no second draft", async () => {
  const staff = await world.signedIn('staff', { attached: true });
  await within(staff, 'web-process-killed-after-first-save', async () => {
    const pid = launcherPid(staff);
    const status = 'return document.querySelector(".ov-editor-bar [role=status]").textContent.trim() === arguments[0]';
    await newArticle(staff);
    await keys(staff, [...'Résultats de la soirée', ENTER, ...'Envoyée.']);
    await waitFor(staff, status, 'Modifications non enregistrées');
    // The creation takes its time: a line is typed, and kept, while it is on its way.
    await world.script({ method: 'POST', path: '/articles', delayMs: 4000, times: 1 });
    const seen = (await world.control('requests')).length;
    assert.ok(await click(staff, 'Enregistrer le brouillon'));
    await waitFor(staff, status, 'Enregistrement…');
    await keys(staff, [...' Tapée pendant l’envoi.']);
    await waitFor(staff, 'return (sessionStorage.getItem("ov-editor-draft") ?? "").includes("pendant l’envoi")');
    assert.equal(await staff.run(status, 'Enregistrement…'), true, 'the creation answered before the line was kept');
    await waitFor(staff, status, 'Modifications non enregistrées');
    await staff.run('window.__before = true');

    await killWebProcesses(pid);
    await attachToNewPage(staff, 'return document.querySelector("main")?.dataset.view === "editor" && !!document.querySelector(".ov-prose")?.editor');
    assert.equal(await staff.run('return document.querySelector(".ov-prose").textContent'), 'Envoyée. Tapée pendant l’envoi.');
    assert.ok(await click(staff, 'Enregistrer le brouillon'));
    await waitFor(staff, status, 'Enregistré');
    const requests = (await world.control('requests')).slice(seen).map((r) => `${r.method} ${r.path}`).filter((r) => / \/articles/.test(r));
    assert.equal(requests.filter((r) => r === 'POST /articles').length, 1, requests.join('\n'));
    const saved = requests.filter((r) => r.startsWith('PUT /articles/'));
    assert.equal(saved.length, 1, requests.join('\n'));
    const { ok: drafts } = await staff.invoke('get_article_drafts');
    assert.deepEqual(drafts.filter((d) => d.title === 'Résultats de la soirée').map((d) => `PUT /articles/${d.slug}`), saved);
  });
});

const signInButton = 'return [...document.querySelectorAll("button")].some((b) => b.textContent.includes("Se connecter avec Microsoft"))';
const logged = async (launcher, text) => (await launcher.invoke('get_game_logs')).ok.some((entry) => entry.text.startsWith(text));

// The player finishes at Microsoft in the tab opened earlier: the service sends the tab to the
// loopback address the sign-in named. Answers what became of that last step.
async function finishInBrowser(authorize) {
  const location = await new Promise((resolve, reject) => {
    httpsRequest(authorize, { ca: readFileSync(world.caFile) }, (answer) => {
      answer.resume();
      resolve(answer.headers.location);
    }).on('error', reject).end();
  });
  assert.match(location, /^http:\/\/localhost:\d+\/?\?code=/);
  return fetch(location.replace('//localhost:', '//127.0.0.1:'), { redirect: 'manual' }).then(() => 'answered', () => 'refused');
}

test('a page that dies during a sign-in: its wait is cancelled, finishing in the old tab stores nothing, and a retry signs in', async () => {
  await world.nextPlayer('player');
  // The first tab stays on Microsoft's page: the player has not finished there yet.
  await world.script({ method: 'GET', path: '/consumers/oauth2/v2.0/authorize', status: 200, body: 'Microsoft', contentType: 'text/html', times: 1 });
  const launcher = await world.signedOut({ attached: true, welcome: false });
  await within(launcher, 'web-process-killed-during-sign-in', async () => {
    const pid = launcherPid(launcher);
    await waitFor(launcher, signInButton);
    const earlier = world.opened().length;
    assert.ok(await click(launcher, 'Se connecter avec Microsoft'));
    await eventually(() => logged(launcher, '[connexion] Serveur de redirection local en écoute'));
    const authorize = await eventually(() => world.opened().slice(earlier).find((address) => address.includes('/authorize')));
    await launcher.run('window.__before = true');

    await killWebProcesses(pid);
    await attachToNewPage(launcher, signInButton);
    // The page that waited for it is gone: so is the wait, and the port with it.
    await eventually(() => logged(launcher, '[connexion] Attente de la redirection abandonnée'));
    assert.equal(await finishInBrowser(authorize), 'refused');
    assert.deepEqual(await launcher.invoke('list_accounts'), { ok: [] });

    // The new page's sign-in works at once.
    assert.ok(await click(launcher, 'Se connecter avec Microsoft'));
    await waitFor(launcher, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', PLAYER);
    await launcher.screenshotOf('signed-in-after-web-process-death', { selector: '[data-testid=account-name]', text: PLAYER });
    assert.deepEqual((await launcher.invoke('list_accounts')).ok.map((account) => account.username), [PLAYER]);
  });
});

const OUT_OF_MEMORY = "L'affichage du launcher s'est arrêté (mémoire insuffisante) : la page est rechargée.";

// Longer than a drawn picture of a GiB takes to end the web process, again and again.
const WATCHED_MS = 60_000;

test('a picture beyond the pixel bound as the feed\'s hero is never drawn: the web process lives on, the hero shows its placeholder, and the page answers', async (t) => {
  // 32 KB to download, 1 GiB once decoded: the picture of the feed's first item, its hero.
  await world.script({ method: 'GET', path: '/content/images/candidatures.png', status: 200, contentType: 'image/png', body: blackPng(16384, 16384) });
  const player = await world.signedIn('player', { attached: true });
  await within(player, 'picture-beyond-pixel-bound', async () => {
    const pid = launcherPid(player);
    await waitFor(player, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', PLAYER);
    await player.run('window.__before = true');
    // Refused by the core before it is decoded: a broken picture.
    const hero = '.feed-hero img';
    await waitFor(player, `${PICTURE_OF} const img = document.querySelector(arguments[0]);
      return pictureOf(img)?.endsWith('/content/images/candidatures.png') && img.complete && img.naturalWidth === 0`, hero);
    const web = await eventually(() => webProcesses(pid).length > 0 && webProcesses(pid));
    let peak = 0;
    for (const until = Date.now() + WATCHED_MS; Date.now() < until; await sleep(250)) {
      peak = Math.max(peak, ...web.map(residentMb));
      assert.ok(web.every((p) => residentMb(p) > 0), `a web process ended ${Math.round((until - Date.now()) / 1000)} s before the end of the watch`);
    }
    t.diagnostic(`web process: at most ${Math.round(peak)} MB over ${WATCHED_MS / 1000} s with the picture loaded`);
    // Still the first page, never reloaded, its picture hidden over the hero's own background.
    assert.equal(await player.run('return window.__before'), true);
    assert.deepEqual(webProcesses(pid), web);
    assert.equal(await player.run('const img = document.querySelector(arguments[0]); return getComputedStyle(img).visibility', hero), 'hidden');
    await player.screenshotOf('hero-picture-beyond-pixel-bound', { selector: '.feed-hero h1', text: 'Candidatures saison 5' });
    const { ok: log } = await player.invoke('get_game_logs');
    assert.ok(!log.some((entry) => entry.text === OUT_OF_MEMORY || entry.text === RELOADED), log.map((entry) => entry.text).join('\n'));
    // The player goes on: the hero's article opens, its banner (the same picture) refused too.
    assert.ok(await click(player, "Lire l'article"));
    await waitFor(player, 'return document.querySelector("main")?.dataset.view === "article" && document.querySelector("main h1")?.textContent.includes("candidatures de la saison 5")');
    await waitFor(player, `${PICTURE_OF} const img = [...document.querySelectorAll('main img')].find((i) => pictureOf(i)?.endsWith('/content/images/candidatures.png'));
      return !img || (img.complete && getComputedStyle(img).visibility === 'hidden')`);
    assert.deepEqual(webProcesses(pid), web);
  });
  await world.clearScripts();
});

const PICTURES_OFF = "L'affichage du launcher s'est arrêté faute de mémoire : les images restent masquées jusqu'au redémarrage du launcher.";
// In the page: the feed's pictures (hero and cards), whether any has an address, and the
// boxes they keep.
const FEED_PICTURES = `const pictures = [...document.querySelectorAll('.feed-hero img, .article-card img')];
  return { count: pictures.length, loading: pictures.filter((i) => i.getAttribute('src')).length,
    shown: pictures.filter((i) => getComputedStyle(i).visibility !== 'hidden').length,
    emptyBoxes: pictures.filter((i) => i.parentElement.getBoundingClientRect().height < 50).length };`;

// Pictures within the launcher's bounds no longer reach the web process's limit (photos.test):
// here the limit is lowered, and the page itself holds the memory that ends it.
test('a death by memory reloads the page without its pictures: their frames in place, one line saying why, and the page stays usable', async (t) => {
  await world.script({ method: 'GET', path: '/feed', status: 200, body: { items: photoFeed(8, 1600, 1200) } });
  const player = await world.signedIn('player', { attached: true, env: { ORVELLE_TEST_WEB_MEMORY_LIMIT_MB: '700' } });
  await within(player, 'death-by-memory', async () => {
    const pid = launcherPid(player);
    await waitFor(player, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', PLAYER);
    await eventually(async () => (await player.run(DRAWN)).drawn === 8, { tries: 600, every: 250 });
    await player.run('window.__before = true');
    const web = webProcesses(pid);
    // 768 MB held by the page, beyond the lowered limit: WebKit ends the process.
    await player.run('window.__held = Array.from({ length: 12 }, () => new Uint8Array(64 << 20).fill(1))').catch(() => {});
    await cameBack(player);
    assert.equal(await player.run('return location.search'), '?sans-images');
    const notice = await player.run(`const line = document.querySelector('[role=status].pictures-off');
      return line && { text: line.textContent, lines: Math.round(line.getBoundingClientRect().height / parseFloat(getComputedStyle(line).lineHeight) - 0.5) };`);
    assert.deepEqual(notice, { text: PICTURES_OFF, lines: 1 });
    await waitFor(player, 'return document.querySelectorAll(".article-card").length >= 4');
    const feed = await player.run(FEED_PICTURES);
    assert.deepEqual({ ...feed, count: feed.count > 4 }, { count: true, loading: 0, shown: 0, emptyBoxes: 0 });
    const { ok: log } = await player.invoke('get_game_logs');
    assert.ok(log.some((entry) => entry.text === OUT_OF_MEMORY), log.map((entry) => entry.text).join('\n'));
    await player.screenshotOf('death-by-memory-without-pictures', { selector: '.pictures-off', text: 'faute de mémoire' });

    // Usable: another view and back, in the same web process, the pictures still not drawn.
    const after = webProcesses(pid);
    assert.notDeepEqual(after, web);
    assert.ok(await click(player, 'Actualités', 'nav button'));
    await waitFor(player, 'return document.querySelector("main")?.dataset.view === "archive" && document.querySelectorAll(".article-card").length > 0');
    assert.ok(await click(player, 'Accueil', 'nav button'));
    await waitFor(player, 'return document.querySelector("main")?.dataset.view === "home" && !!document.querySelector(".feed-hero h1")');
    await sleep(3000);
    assert.deepEqual((await player.run(FEED_PICTURES)).loading, 0);
    assert.deepEqual(webProcesses(pid), after);
    t.diagnostic(`web process after the reload: ${Math.round(Math.max(...after.map(residentMb)))} MB`);
  });
  await world.clearScripts();
});
