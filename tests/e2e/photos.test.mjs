// A home feed of ordinary photos in the real launcher: each picture costs what it is drawn at,
// so a feed of phone photos keeps the page alive at rest and scrolled through.
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { eventually, within } from './launcher.mjs';
import { DRAWN, launcherPid, photoFeed, photosMade, scrollThrough, watchWebProcesses } from './photos.mjs';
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
