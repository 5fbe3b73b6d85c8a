// The signed modpack and a staff member's personal mods in the real launcher: the fake world
// program signs its modpack with the demo key, whose public half the launcher is given; the
// player signs in through the fake services (the keyring of this session keeps the token).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { within } from './launcher.mjs';
import { World, waitFor } from './world.mjs';

const world = new World();
let jars;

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
  await world.start();
  jars = join(world.work, 'jars');
  mkdirSync(jars);
});
after(() => world.stop());

test('a staff member signed in adds a real jar; the signed modpack decides what is removed', async () => {
  writeJar(join(jars, 'Zoomify-2.14.0.jar'), {
    schemaVersion: 1, id: 'zoomify', name: 'Zoomify', version: '2.14.0', depends: { minecraft: '1.21.x', 'cloth-config': '*' },
  });
  writeJar(join(jars, 'sodium-copie.jar'), { schemaVersion: 1, id: 'sodium', name: 'Sodium', version: '0.6.0' });

  const launcher = await world.launcher({ settings: { staffRank: true, betaChannel: false, importOffered: true } });
  await within(launcher, 'personal-mods', async () => {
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

    // The page, read again, opens signed in: the settings list the mod with its issue.
    await launcher.run('location.reload()');
    await waitFor(launcher, 'return !!document.querySelector("nav")');
    await waitFor(launcher, `const b = [...document.querySelectorAll('aside button')].find((b) => b.getAttribute('aria-label') === 'Paramètres' || b.innerText.trim() === 'Paramètres'); b?.click(); return !!b;`);
    await waitFor(launcher, 'const m = document.querySelector(".personal-mod"); m?.scrollIntoView({ block: "center" }); return !!m;');
    await launcher.screenshotOf('personal-mods', { selector: '.personal-mod', text: 'Nécessite cloth-config' });
  });
});
