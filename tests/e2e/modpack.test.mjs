// The signed modpack and a staff member's personal mods in the real launcher: the fake world
// program signs its modpack with the demo key, whose public half the launcher is given; the
// player signs in through the fake services (the keyring of this session keeps the token).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { Launcher, eventually, freePort } from './launcher.mjs';

const build = dirname(process.env.ORVELLE_BINARY);
const work = mkdtempSync(join(tmpdir(), 'orvelle-e2e-modpack-'));
const caFile = join(work, 'ca.pem');
const jars = join(work, 'jars');
let world;
let keyring;

// The sign-in's browser: follows the authorisation address and its redirects to the
// launcher's loopback listener.
const follower = join(work, 'follow.cjs');
writeFileSync(follower, `
(async () => {
  let url = process.argv[2];
  for (let hop = 0; hop < 10; hop++) {
    let answer;
    for (let attempt = 0; ; attempt++) {
      try { answer = await fetch(url, { redirect: 'manual' }); break; }
      catch (error) { if (attempt > 400) throw error; await new Promise((r) => setTimeout(r, 50)); }
    }
    const next = answer.headers.get('location');
    if (answer.status < 300 || answer.status > 399 || !next) break;
    url = new URL(next, url).href;
  }
})();
`);
const xdgOpen = `#!/bin/sh\nnode "${follower}" "$1" >/dev/null 2>&1 &\n`;

// A real jar: a zip with its fabric.mod.json, written by Python's zipfile.
function writeJar(path, fabricModJson) {
  execFileSync('python3', ['-c', `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('fabric.mod.json', sys.argv[2])
    z.writestr('com/example/Main.class', b'\\xca\\xfe\\xba\\xbe')
`, path, JSON.stringify(fabricModJson)]);
}

before(async () => {
  mkdirSync(join(work, 'keyring-home'));
  mkdirSync(jars);
  keyring = spawn('sh', ['-c', 'printf pw | exec gnome-keyring-daemon --foreground --unlock --components=secrets'], {
    env: { ...process.env, HOME: join(work, 'keyring-home') },
    stdio: 'ignore',
  });
  execFileSync('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.secrets']);
  world = spawn(join(build, 'tests', 'fake-world'), [
    '--port-file', join(work, 'port'), '--ca-file', caFile, '--modpack-key-file', join(work, 'modpack-key'),
  ], { stdio: 'ignore' });
  await eventually(() => existsSync(join(work, 'port')));
});

after(() => {
  world?.kill();
  keyring?.kill();
});

test('a staff member signed in adds a real jar; the signed modpack decides what is removed', async () => {
  const base = `https://127.0.0.1:${readFileSync(join(work, 'port'), 'utf8').trim()}`;
  const launcher = new Launcher({ xdgOpen });
  Object.assign(launcher.env, {
    ORVELLE_API_URL: base,
    ORVELLE_TEST_CA_FILE: caFile,
    ORVELLE_TEST_MICROSOFT_URL: base,
    ORVELLE_TEST_XBOX_USER_URL: base,
    ORVELLE_TEST_XSTS_URL: base,
    ORVELLE_TEST_MINECRAFT_SERVICES_URL: base,
    ORVELLE_TEST_SITE_URL: base,
    ORVELLE_TEST_MODPACK_PUBLIC_KEY: readFileSync(join(work, 'modpack-key'), 'utf8').trim(),
    MICROSOFT_REDIRECT_PORT: String(await freePort()),
    NODE_EXTRA_CA_CERTS: caFile,
  });
  const configDir = join(launcher.env.XDG_CONFIG_HOME, 'com.orvelle.vivero');
  mkdirSync(configDir, { recursive: true });
  writeFileSync(join(configDir, 'settings.json'), JSON.stringify({ staffRank: true, betaChannel: false }));
  writeJar(join(jars, 'Zoomify-2.14.0.jar'), {
    schemaVersion: 1, id: 'zoomify', name: 'Zoomify', version: '2.14.0', depends: { minecraft: '1.21.x', 'cloth-config': '*' },
  });
  writeJar(join(jars, 'sodium-copie.jar'), { schemaVersion: 1, id: 'sodium', name: 'Sodium', version: '0.6.0' });

  await launcher.start();
  try {
    assert.deepEqual(await launcher.invoke('list_personal_mods'), { ok: [] });
    assert.equal((await launcher.invoke('login')).ok?.username, 'Alice');

    const added = await launcher.invoke('add_personal_mods', {
      paths: [join(jars, 'Zoomify-2.14.0.jar'), join(jars, 'sodium-copie.jar'), join(jars, 'notes.zip')],
    });
    const zoomify = {
      file: 'Zoomify-2.14.0.jar', name: 'Zoomify', version: '2.14.0',
      size: readFileSync(join(jars, 'Zoomify-2.14.0.jar')).length, enabled: true,
      issues: ['Nécessite cloth-config, absent du modpack et de vos mods.'],
    };
    assert.deepEqual(added, {
      ok: { mods: [zoomify], errors: ["notes.zip : ce n'est pas un fichier .jar."], removed: ['Sodium'] },
    });
    // The signed answer of the release channel was kept as the local copy.
    const cache = JSON.parse(readFileSync(join(launcher.dataDir, 'game', 'cache', 'modpack.json'), 'utf8'));
    assert.equal(JSON.parse(cache.payload).minecraftVersion, '1.21.1');
    assert.deepEqual(readdirSync(join(launcher.dataDir, 'game', 'instance', 'mods-staff')), ['Zoomify-2.14.0.jar']);
    assert.deepEqual(await launcher.invoke('list_personal_mods'), { ok: [zoomify] });
  } finally {
    await launcher.screenshot('personal-mods');
    await launcher.stop();
  }
});
