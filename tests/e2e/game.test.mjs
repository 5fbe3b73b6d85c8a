// Install and launch in the real launcher: the fake world serves the signed modpack, Mojang's
// and Fabric's files with the stand-in game as the client, the server list and the device
// certificate; the stand-in runs and its output reaches the page.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { eventually } from './launcher.mjs';
import { World } from './world.mjs';

const world = new World();
const account = { uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice' };

before(() => world.start());
after(() => world.stop());

test('install then launch the stand-in game, its output in the page', async () => {
  const launcher = await world.launcher({
    settings: { autoConnect: true, ramMinMb: 256, ramMaxMb: 512 },
    env: {
      ORVELLE_TEST_MOJANG_MANIFEST_URL: world.base,
      ORVELLE_TEST_MOJANG_META_URL: world.base,
      ORVELLE_TEST_FABRIC_META_URL: world.base,
      ORVELLE_TEST_ASSETS_URL: `${world.base}/assets`,
      ORVELLE_STAND_IN_MODE: 'exit:0',
    },
  });
  try {
    assert.deepEqual(await launcher.invoke('login'), { ok: account });
    await launcher.run(`
      window.__events = [];
      for (const name of ['game-state', 'game-progress', 'game-log'])
        window.orvelle.listen(name, (payload) => window.__events.push([name, payload]));
      return true;`);
    const events = () => launcher.run('return window.__events;');

    assert.deepEqual(await launcher.invoke('install_game', { profile: account }), { ok: null });
    const status = await launcher.invoke('get_game_status');
    assert.equal(status.ok.install, 'ready');
    assert.equal(status.ok.installedRevision, status.ok.revision);

    assert.deepEqual(await launcher.invoke('launch_game', { profile: account }), { ok: null });
    const seen = await eventually(async () => {
      const all = await events();
      const states = all.filter(([name]) => name === 'game-state').map(([, p]) => p);
      return states.some((s) => s.phase === 'running') && states.at(-1).phase === 'idle' && all;
    }, { tries: 600 });
    const states = seen.filter(([name]) => name === 'game-state').map(([, p]) => p);
    assert.deepEqual(states.at(-1), { phase: 'idle', exitCode: 0, crashed: false });
    const lines = seen.filter(([name, p]) => name === 'game-log' && p.source === 'jeu').map(([, p]) => p.text);
    assert.ok(lines.includes('stand-in: arg=--quickPlayMultiplayer'), lines.join('\n'));
    assert.ok(lines.includes('stand-in: arg=jeu.orvelle.example'));
    assert.ok(lines.includes('stand-in: arg=••••'));
    assert.ok(lines.some((l) => l.startsWith('stand-in: signature=')));
    const progress = seen.filter(([name]) => name === 'game-progress').map(([, p]) => p);
    assert.deepEqual(progress.at(-1), { label: 'Démarrage du jeu', percent: 100 });
  } finally {
    await launcher.screenshot('game');
    await launcher.stop();
  }
});
