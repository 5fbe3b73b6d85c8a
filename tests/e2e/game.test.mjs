// Install and launch in the real launcher: the fake world serves the signed modpack, Mojang's
// and Fabric's files with the stand-in game as the client, the server list and the device
// certificate; the stand-in runs with the system's Java and its output reaches the page.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { Launcher, eventually, followingBrowser, freePort } from './launcher.mjs';

const build = dirname(process.env.ORVELLE_BINARY);
const work = mkdtempSync(join(tmpdir(), 'orvelle-e2e-game-'));
const caFile = join(work, 'ca.pem');
const keyFile = join(work, 'modpack-key');
const account = { uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice' };
let world;
let keyring;

before(async () => {
  mkdirSync(join(work, 'keyring-home'));
  keyring = spawn('sh', ['-c', 'printf pw | exec gnome-keyring-daemon --foreground --unlock --components=secrets'], {
    env: { ...process.env, HOME: join(work, 'keyring-home') },
    stdio: 'ignore',
  });
  execFileSync('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.secrets']);
  world = spawn(
    join(build, 'tests', 'fake-world'),
    ['--port-file', join(work, 'port'), '--ca-file', caFile, '--modpack-key-file', keyFile],
    { stdio: 'ignore' },
  );
  await eventually(() => existsSync(join(work, 'port')));
});

after(() => {
  world?.kill();
  keyring?.kill();
});

test('install then launch the stand-in game, its output in the page', async () => {
  const base = `https://127.0.0.1:${readFileSync(join(work, 'port'), 'utf8').trim()}`;
  const launcher = new Launcher({ xdgOpen: followingBrowser(work) });
  const java = realpathSync(execFileSync('sh', ['-c', 'command -v java']).toString().trim());
  const configDir = join(launcher.env.XDG_CONFIG_HOME, 'com.orvelle.vivero');
  mkdirSync(configDir, { recursive: true });
  writeFileSync(join(configDir, 'settings.json'), JSON.stringify({ javaPath: java, autoConnect: true, ramMinMb: 256, ramMaxMb: 512 }));
  Object.assign(launcher.env, {
    ORVELLE_API_URL: base,
    ORVELLE_TEST_CA_FILE: caFile,
    ORVELLE_TEST_MICROSOFT_URL: base,
    ORVELLE_TEST_XBOX_USER_URL: base,
    ORVELLE_TEST_XSTS_URL: base,
    ORVELLE_TEST_MINECRAFT_SERVICES_URL: base,
    ORVELLE_TEST_SITE_URL: base,
    ORVELLE_TEST_MOJANG_MANIFEST_URL: base,
    ORVELLE_TEST_MOJANG_META_URL: base,
    ORVELLE_TEST_ASSETS_URL: base,
    ORVELLE_TEST_FABRIC_META_URL: base,
    ORVELLE_TEST_MODPACK_PUBLIC_KEY: readFileSync(keyFile, 'utf8').trim(),
    ORVELLE_STAND_IN_MODE: 'exit:0',
    MICROSOFT_REDIRECT_PORT: String(await freePort()),
    NODE_EXTRA_CA_CERTS: caFile,
    ORVELLE_E2E_BROWSER_LOG: join(work, 'browser.log'),
  });
  await launcher.start();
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
    });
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
