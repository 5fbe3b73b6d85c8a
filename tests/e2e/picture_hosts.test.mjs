// The hosts of the page's pictures as the core meets them: hosts that trickle or stay silent
// hold up only their own pictures, a picture on a port the web view refuses is never asked
// for, and closing the window while pictures arrive over https ends the launcher cleanly.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createServer as createTcpServer } from 'node:net';
import { readFileSync, rmSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { eventually, within } from './launcher.mjs';
import { blackPng } from './png.mjs';
import { PICTURE_OF } from './pictures.mjs';
import { DRAWN, photoFeed, photoPath, photosMade } from './photos.mjs';
import { World, click, mainWindow, waitFor } from './world.mjs';

const demo = JSON.parse(readFileSync(new URL('../kit/content/articles.json', import.meta.url), 'utf8'));
const PLAYER = 'Maelle_Craft';
const SLUG = 'hote-lent';
// The Fetch standard's blocked ports above the privileged ones, one of which is free here.
const BLOCKED_PORTS = [6665, 6666, 6667, 6668, 6669, 6679, 6697, 10080];

let world;
before(async () => {
  // Launchers over the same folders, closed at any moment, sign in again with the same token.
  world = await new World({ args: ['--keep-used-refresh-tokens'] }).start();
});
after(() => world?.stop());

// A picture host on loopback: `answer(request, response)` answers each request it records.
async function pictureHost(answer) {
  const asked = [];
  const server = createServer((request, response) => {
    asked.push(request.url);
    answer(request, response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  return { base, asked, close: () => { server.closeAllConnections(); server.close(); } };
}

// A host that announces a picture, then sends a byte of it every 50 s.
const trickling = (_, response) => {
  response.writeHead(200, { 'content-type': 'image/jpeg', 'content-length': 100_000 });
  response.write('\xff');
  const drip = setInterval(() => response.write('\xd8'), 50_000);
  response.on('close', () => clearInterval(drip));
};
// A host that takes the connection and never answers.
const silent = () => {};

// The article of the feed's only item, holding `pictures`; opened from the home's hero.
async function openArticleOf(player, pictures) {
  const article = { ...structuredClone(demo.articles[0]), slug: SLUG, title: 'Un hôte lent', image: null,
    blocks: pictures.map((src) => ({ t: 'image', src, alt: '', layout: 'center' })) };
  await world.script({ method: 'GET', path: `/articles/${SLUG}`, status: 200, body: article });
  await waitFor(player, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', PLAYER);
  assert.ok(await click(player, "Lire l'article"));
  await waitFor(player, 'return document.querySelector("main")?.dataset.view === "article" && document.querySelectorAll("main .ov-prose img").length === arguments[0]', pictures.length);
}

const ARTICLE_ITEM = { items: [{ id: SLUG, type: 'article', title: 'Un hôte lent', text: 'Ses images arrivent au compte-gouttes.', image: null, article: SLUG }] };

test('an article whose pictures come from hosts that trickle or stay silent, then "Actualités": its pictures from the API are drawn within seconds', async (t) => {
  const slow = await pictureHost(trickling);
  const mute = await pictureHost(silent);
  // The archive's twelve covers, photos that no page has drawn yet.
  const covers = Array.from({ length: 12 }, (_, i) => photoPath(1600, 1200, 100 + i));
  const listing = (image, i) => ({ slug: `photo-${i}`, title: `Photo ${i + 1}`, date: '2026-12-01T12:00:00Z', summary: null, image, season: null, seasonInfo: null, button: null, applications: null, views: 1 });
  await world.script({ method: 'GET', path: '/feed', status: 200, body: ARTICLE_ITEM });
  await world.script({ method: 'GET', path: '/articles', status: 200, body: { articles: covers.map(listing) } });
  await photosMade(world, covers);
  const player = await world.signedIn('player');
  try {
    await within(player, 'slow-picture-hosts', async () => {
      await openArticleOf(player, [1, 2, 3].flatMap((n) => [`${slow.base}/goutte-${n}.jpg`, `${mute.base}/muet-${n}.jpg`]));
      await eventually(() => slow.asked.length + mute.asked.length >= 3);
      assert.ok(await click(player, 'Actualités', 'nav button'));
      const since = Date.now();
      const drawn = await eventually(async () => {
        const state = await player.run(DRAWN);
        return state.count === covers.length && state.drawn === covers.length && state;
      }, { tries: 150, every: 100 }).catch(async () => assert.fail(`the archive's covers: ${JSON.stringify(await player.run(DRAWN))}`));
      t.diagnostic(`the archive's ${drawn.drawn} covers drawn ${Date.now() - since} ms after "Actualités", the slow hosts still sending`);
      await player.screenshotOf('archive-beside-slow-picture-hosts', { selector: '.article-card', text: 'Photo 1' });
    });
  } finally {
    slow.close();
    mute.close();
    await world.clearScripts();
  }
});

test('a picture on a port the web view refuses is never asked for, first or after a redirect; one on another port is drawn', async () => {
  const reached = [];
  const listener = createTcpServer((socket) => {
    reached.push(socket.remoteAddress);
    socket.destroy();
  });
  let port;
  for (const candidate of BLOCKED_PORTS) {
    const bound = await new Promise((resolve) => {
      listener.once('error', () => resolve(false));
      listener.listen(candidate, '127.0.0.1', () => resolve(true));
    });
    if (bound) {
      port = candidate;
      break;
    }
  }
  assert.ok(port, 'no blocked port free on loopback');
  const png = blackPng(64, 48);
  const host = await pictureHost((request, response) => {
    if (request.url === '/vers-bloque.png') {
      response.writeHead(302, { location: `https://127.0.0.1:${port}/redirigee.png` });
      return response.end();
    }
    response.writeHead(200, { 'content-type': 'image/png', 'content-length': png.length });
    response.end(png);
  });
  await world.script({ method: 'GET', path: '/feed', status: 200, body: ARTICLE_ITEM });
  const player = await world.signedIn('player');
  try {
    await within(player, 'blocked-picture-ports', async () => {
      const pictures = [`${host.base}/permise.png`, `http://127.0.0.1:${port}/http.png`, `https://127.0.0.1:${port}/https.png`, `${host.base}/vers-bloque.png`];
      await openArticleOf(player, pictures);
      const outcome = await waitFor(player, `${PICTURE_OF}
        const images = [...document.querySelectorAll('main .ov-prose img')];
        if (images.some((i) => !i.complete)) return false;
        return Object.fromEntries(images.map((i) => [pictureOf(i), i.naturalWidth > 0 ? 'drawn' : 'broken']));`);
      assert.deepEqual(outcome, Object.fromEntries(pictures.map((p, i) => [p, i === 0 ? 'drawn' : 'broken'])));
      assert.deepEqual(host.asked.sort(), ['/permise.png', '/vers-bloque.png']);
      assert.deepEqual(reached, [], `the listener on port ${port} was reached`);
    });
  } finally {
    host.close();
    listener.close();
    await world.clearScripts();
  }
});

test('closing the window while the feed\'s photos arrive over https ends the launcher with status 0, ten times out of ten', async (t) => {
  const feed = photoFeed(36, 4000, 3000);
  await photosMade(world, feed.map((item) => item.image));
  await world.script({ method: 'GET', path: '/feed', status: 200, body: { items: feed } });
  const first = await world.signedIn('player');
  await first.stop();
  const photosAsked = async () => (await world.control('requests')).filter((r) => r.path.startsWith('/content/photos/')).length;
  const endings = [];
  try {
    for (let round = 0; round < 10; round++) {
      // Nothing of the last round's pictures kept.
      rmSync(first.env.XDG_CACHE_HOME, { recursive: true, force: true });
      const before = await photosAsked();
      const launcher = await world.launcher({ root: first.root, alone: true });
      try {
        const ended = new Promise((resolve) => launcher.process.once('exit', (code, signal) => resolve({ code, signal })));
        await eventually(async () => (await photosAsked()) - before >= 4, { tries: 1200, every: 50 });
        // As a player closes it: the window manager's Alt+F4.
        execFileSync('xdotool', ['windowactivate', '--sync', mainWindow(), 'key', 'alt+F4']);
        const ending = await Promise.race([ended, sleep(30_000).then(() => ({ code: 'still running after 30 s' }))]);
        if (ending.code !== 0) console.error(launcher.log.slice(-3000));
        endings.push({ ...ending, asked: (await photosAsked()) - before });
      } finally {
        launcher.process.kill('SIGKILL');
      }
    }
  } finally {
    await world.clearScripts();
  }
  t.diagnostic(JSON.stringify(endings));
  assert.ok(endings.every((e) => e.asked < feed.length), 'closed while photos were still to come');
  assert.deepEqual(endings.map(({ code, signal }) => ({ code, signal })), Array(10).fill({ code: 0, signal: null }));
});
