// A home feed of ordinary photos in the real launcher: each picture costs what it is drawn at,
// so a feed of phone photos keeps the page alive at rest and scrolled through; a feed holding
// pictures as a hostile author posts them costs the launcher nothing but their bytes.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { eventually, within } from './launcher.mjs';
import { DRAWN, hostileFeed, launcherPid, photoFeed, photosMade, residentMb, scrollThrough, watchWebProcesses } from './photos.mjs';
import { World, waitFor } from './world.mjs';

const PLAYER = 'Maelle_Craft';
const AT_REST_MS = 10_000;

let world;
before(async () => {
  world = await new World().start();
});
after(() => world?.stop());

test('a home feed of 20 phone photos (4000 × 3000) is drawn at its boxes\' size: the page lives at rest and scrolled through, signed in', async (t) => {
  const items = photoFeed(20, 4000, 3000);
  await photosMade(world, items.map((item) => item.image));
  await world.script({ method: 'GET', path: '/feed', status: 200, body: { items } });
  const player = await world.signedIn('player');
  await within(player, 'photo-feed', async () => {
    await player.resize(1100, 700);
    const pid = launcherPid(player);
    await waitFor(player, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', PLAYER);
    await player.run('window.__before = true');
    const watch = watchWebProcesses(pid);
    // Every picture of the feed, the hero's and the cards', drawn.
    const drawn = await eventually(async () => {
      const state = await player.run(DRAWN);
      return state.count === 20 && state.drawn === 20 && state;
    }, { tries: 600, every: 250 });
    assert.deepEqual(drawn.larger, []);
    await sleep(AT_REST_MS);
    await scrollThrough(player);
    await sleep(2000);
    const { processes, peakMb } = await watch.stop();
    t.diagnostic(`web process: at most ${Math.round(peakMb)} MB`);
    assert.equal(processes.length, 1, `web processes seen: ${processes.join(', ')}`);
    assert.equal(await player.run('return window.__before === true && document.querySelector("[data-testid=account-name]")?.innerText'), PLAYER);
    assert.deepEqual((await player.run(DRAWN)).larger, []);
    const { ok: log } = await player.invoke('get_game_logs');
    assert.ok(!log.some((entry) => entry.text.startsWith("L'affichage du launcher s'est arrêté")), log.map((entry) => entry.text).join('\n'));
  });
  await world.clearScripts();
});

test('a home feed of hostile pictures among photos: the launcher lives and holds no more than their bytes, the photos are drawn, signed in', async (t) => {
  const hostile = hostileFeed(2);
  const photos = photoFeed(6, 1920, 1080);
  // The hero is a trap, then traps and photos alternate.
  const items = hostile.flatMap((item, i) => (photos[i] ? [item, photos[i]] : [item]));
  await photosMade(world, [...photos, ...hostile].map((item) => item.image));
  await world.script({ method: 'GET', path: '/feed', status: 200, body: { items } });
  // AddressSanitizer's quarantine would otherwise keep every freed download.
  const player = await world.signedIn('player', { env: { ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=0:quarantine_size_mb=8' } });
  await within(player, 'hostile-feed', async () => {
    await player.resize(1100, 700);
    const pid = launcherPid(player);
    const startMb = residentMb(pid);
    const watch = watchWebProcesses(pid);
    let state;
    let peakMb;
    try {
      state = await eventually(async () => {
        const s = await player.run(`const pictures = [...document.querySelectorAll('main img')].map((i) => ({ src: decodeURIComponent(i.getAttribute('src') ?? ''), done: i.complete, drawn: i.complete && i.naturalWidth > 0 }));
          const photos = pictures.filter((p) => p.src.includes('/content/photos/'));
          const traps = pictures.filter((p) => p.src.includes('/content/hostile/'));
          return { photos: photos.length, drawn: photos.filter((p) => p.drawn).length, traps: traps.length, trapsDone: traps.filter((p) => p.done).length };`);
        return s.photos === photos.length && s.drawn === photos.length && s.traps === hostile.length && s.trapsDone === s.traps && s;
      }, { tries: 600, every: 250 });
      await sleep(2000);
    } finally {
      peakMb = (await watch.stop()).launcherPeakMb;
      t.diagnostic(`launcher: ${Math.round(startMb)} MB at its start, at most ${Math.round(peakMb)} MB`);
    }
    t.diagnostic(`pictures: ${JSON.stringify(state)}`);
    assert.ok(peakMb - startMb < 100, `the launcher grew from ${Math.round(startMb)} to ${Math.round(peakMb)} MB`);
    assert.equal(await player.run('return document.querySelector("[data-testid=account-name]")?.innerText'), PLAYER);
    assert.ok(residentMb(pid) > 0, 'the launcher lives');
  });
  await world.clearScripts();
});
