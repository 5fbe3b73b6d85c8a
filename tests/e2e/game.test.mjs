// Install and launch in the real launcher: the fake world serves the signed modpack, Mojang's
// and Fabric's files with the stand-in game as the client, the server list and the device
// certificate; the stand-in runs and its output reaches the page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, statSync, unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, within } from './launcher.mjs';
import { World, waitFor } from './world.mjs';

const world = new World();
const account = { uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice' };

const gameServices = (world) => ({
  ORVELLE_TEST_MOJANG_MANIFEST_URL: world.base,
  ORVELLE_TEST_MOJANG_META_URL: world.base,
  ORVELLE_TEST_FABRIC_META_URL: world.base,
  ORVELLE_TEST_ASSETS_URL: `${world.base}/assets`,
});

before(() => world.start());
after(() => world.stop());

// Collects the game's events in the page from now on; the function reads them.
async function recordGameEvents(launcher) {
  await launcher.run(`
    window.__events = [];
    for (const name of ['game-state', 'game-progress', 'game-log'])
      window.orvelle.listen(name, (payload) => window.__events.push([name, payload]));
    return true;`);
  return () => launcher.run('return window.__events;');
}

test('install then launch the stand-in game, its output in the page', async () => {
  const launcher = await world.launcher({
    settings: { autoConnect: true, ramMinMb: 256, ramMaxMb: 512, importOffered: true },
    env: { ...gameServices(world), ORVELLE_STAND_IN_MODE: 'exit:0' },
  });
  await within(launcher, 'game', async () => {
    assert.deepEqual(await launcher.invoke('login'), { ok: account });
    const events = await recordGameEvents(launcher);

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

    // The page, read again, opens signed in on a game ready to play.
    await launcher.run('location.reload()');
    await waitFor(launcher, 'return document.querySelector(".play-button")?.textContent.trim() === "Jouer"');
    await launcher.screenshotOf('game', { selector: '.play-button', text: 'Jouer' });
  });
});

test('while the game runs, another account of the computer sees no token on its command line', async () => {
  const hold = join(world.work, 'hold-game');
  writeFileSync(hold, '');
  const launcher = await world.launcher({
    settings: { autoConnect: true, ramMinMb: 256, ramMaxMb: 512 },
    env: { ...gameServices(world), ORVELLE_STAND_IN_MODE: 'exit:0', ORVELLE_STAND_IN_HOLD: hold },
  });
  try {
    assert.deepEqual(await launcher.invoke('login'), { ok: account });
    const events = await recordGameEvents(launcher);
    assert.deepEqual(await launcher.invoke('launch_game', { profile: account }), { ok: null });
    const gameLines = async () =>
      (await events()).filter(([name, p]) => name === 'game-log' && p.source === 'jeu').map(([, p]) => p.text);
    await eventually(async () => (await gameLines()).includes('stand-in: holding'), { tries: 600 });

    // uid 4242 reads every command line, as `ps` does for any account.
    const ps = execFileSync('setpriv', ['--reuid=4242', '--regid=4242', '--clear-groups', 'ps', '-eww', '-o', 'args'], {
      encoding: 'utf8',
    });
    const game = ps.split('\n').filter((line) => line.includes('-Xmx512M'));
    assert.equal(game.length, 1, ps);
    const folder = join(launcher.dataDir, 'launch');
    const [file] = readdirSync(folder);
    assert.ok(game[0].endsWith(` @${join(folder, file)}`), game[0]);
    for (const secret of ['--accessToken', 'orvelle.device.cert', 'mc-access-'])
      assert.ok(!ps.includes(secret), `${secret} in: ${game[0]}`);
    assert.equal(statSync(folder).mode & 0o777, 0o700);
    assert.equal(statSync(join(folder, file)).mode & 0o777, 0o600);

    unlinkSync(hold);
    await eventually(async () => (await events()).some(([name, p]) => name === 'game-state' && p.phase === 'idle'), {
      tries: 600,
    });
    assert.ok((await gameLines()).includes('stand-in: arg=••••'));
    assert.deepEqual(readdirSync(folder), []);
  } finally {
    if (existsSync(hold)) unlinkSync(hold);
    await launcher.stop();
  }
});

test('a download failing for good ends the install at once, a stalled transfer aborted', async () => {
  const launcher = await world.launcher({ settings: { autoConnect: true }, env: gameServices(world) });
  try {
    assert.deepEqual(await launcher.invoke('login'), { ok: account });
    const events = await recordGameEvents(launcher);
    await world.script({ method: 'GET', path: '/libraries/org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3.jar', status: 404 });
    // Held back far longer than the failure takes (and than the client's 60 s silence limit).
    await world.script({ method: 'GET', path: '/libraries/org/ow2/asm/asm/9.7.1/asm-9.7.1.jar', delayMs: 120000 });
    const reply = await launcher.invoke('install_game', { profile: account });
    assert.deepEqual(reply, {
      err: { kind: 'operation_failed', message: 'Un téléchargement a échoué. Vérifiez votre connexion et réessayez.' },
    });
    // Timed by the launcher's own log lines, the final failure's and the answer's: the stalled
    // transfer is aborted within about a second, not awaited for minutes.
    const log = (await events()).filter(([name]) => name === 'game-log').map(([, p]) => p);
    const at = (check) => log.find((entry) => check(entry.text))?.at;
    const finalFailure = at((t) => t.startsWith('Erreur : ') && t.endsWith('lwjgl-3.3.3.jar : HTTP 404 Not Found'));
    const answered = at((t) => t === 'Échec : Un téléchargement a échoué. Vérifiez votre connexion et réessayez.');
    assert.ok(finalFailure && answered, JSON.stringify(log.map((e) => e.text)));
    assert.ok(answered - finalFailure < 3000, `${answered - finalFailure} ms from the failure to the answer`);
    assert.equal((await launcher.invoke('get_game_status')).ok.phase, 'idle');
    const libraries = join(launcher.dataDir, 'game', 'libraries', 'org', 'ow2', 'asm', 'asm', '9.7.1');
    assert.ok(!existsSync(join(libraries, 'asm-9.7.1.jar.part')));
  } finally {
    await world.clearScripts();
    await launcher.stop();
  }
});

test("output of an ended game never reaches the next launch's log", async () => {
  // The first game leaves a process holding its output; it writes after the second game ended.
  const late = join(world.work, 'late-writer');
  writeFileSync(late, '');
  writeFileSync(`${late}.hold`, '');
  const launcher = await world.launcher({
    settings: { autoConnect: true, ramMinMb: 256, ramMaxMb: 512 },
    env: {
      ...gameServices(world),
      ORVELLE_STAND_IN_MODE: 'exit:0',
      ORVELLE_STAND_IN_LATE: late,
      ORVELLE_TEST_GAME_OUTPUT_DRAIN_MS: '300',
    },
  });
  try {
    assert.deepEqual(await launcher.invoke('login'), { ok: account });
    const events = await recordGameEvents(launcher);
    const gamesEnded = async (count) =>
      eventually(async () => {
        const all = await events();
        const states = all.filter(([name]) => name === 'game-state').map(([, p]) => p.phase);
        let ended = 0;
        for (let i = 1; i < states.length; i++) if (states[i - 1] === 'running' && states[i] === 'idle') ended++;
        return ended >= count && all;
      }, { tries: 600 });

    assert.deepEqual(await launcher.invoke('launch_game', { profile: account }), { ok: null });
    await gamesEnded(1);
    assert.ok(!existsSync(late), 'the first game left its writer behind');
    assert.deepEqual(await launcher.invoke('launch_game', { profile: account }), { ok: null });
    const seen = await gamesEnded(2);
    const secondStart = seen.findLastIndex(([name, p]) => name === 'game-state' && p.phase === 'running');
    const secondLines = new Set(
      seen.slice(secondStart).filter(([name, p]) => name === 'game-log' && p.source === 'jeu').map(([, p]) => p.text),
    );

    unlinkSync(`${late}.hold`);
    await eventually(async () =>
      (await events()).some(([name, p]) => name === 'game-log' && p.text === 'stand-in: late line'),
    );
    const log = readFileSync(join(launcher.dataDir, 'game', 'logs', 'launcher.log'), 'utf8');
    assert.ok(!log.includes('\0'), 'NUL bytes in the log');
    const lines = log.split('\n').filter(Boolean);
    assert.ok(lines.some((l) => l.startsWith('stand-in: started pid=')), log.slice(0, 500));
    for (const line of lines) assert.ok(secondLines.has(line), `not a line of the second game: ${line.slice(0, 200)}`);
  } finally {
    if (existsSync(`${late}.hold`)) unlinkSync(`${late}.hold`);
    await launcher.stop();
  }
});
