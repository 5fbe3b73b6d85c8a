// The self-update of the real launcher: the test build installed as an AppDir of version
// 1.0.0 finds 1.1.0 (the same build, packed and signed by the fake world as the next
// version), downloads it with progress, replaces its folder, restarts into 1.1.0 (the
// driver attaches again to the restarted process) and drops the backup once the shortened
// stable delay has passed. A tampered archive is refused at its signature. A new version
// failing its manifest check, found at start or by the confirmation, keeps the backup and the
// journal.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { eventually } from './launcher.mjs';
import { World } from './world.mjs';

const build = process.env.ORVELLE_BINARY;
const keyFile = join(mkdtempSync(join(tmpdir(), 'orvelle-e2e-update-key-')), 'update-key');
let world;

before(async () => {
  world = await new World({
    args: ['--update-key-file', keyFile, '--update-offer', '1.1.0', '--update-executable', build],
  }).start();
});

after(() => world?.stop());

// The test build installed as Orvelle.AppDir of `version`, alone in a folder of its own.
function installedAppDir(version) {
  const apps = mkdtempSync(join(tmpdir(), 'orvelle-e2e-apps-'));
  const app = join(apps, 'Orvelle.AppDir');
  mkdirSync(join(app, 'usr', 'bin'), { recursive: true });
  for (const program of ['orvelle', 'orvelle-picture-decoder']) {
    copyFileSync(join(dirname(build), program), join(app, 'usr', 'bin', program));
    chmodSync(join(app, 'usr', 'bin', program), 0o755);
  }
  writeFileSync(join(app, 'test-version'), `${version}\n`);
  return { apps, app, executable: join(app, 'usr', 'bin', 'orvelle') };
}

function updaterFolder(launcher) {
  return join(launcher.dataDir, 'updater');
}

function updateLog(launcher) {
  const file = join(updaterFolder(launcher), 'update.log');
  return existsSync(file) ? readFileSync(file, 'utf8') : '';
}

function updateLauncher(executable, options = {}) {
  return world.launcher({
    executable,
    env: { ORVELLE_TEST_UPDATE_PUBLIC_KEY: readFileSync(keyFile, 'utf8').trim(), ORVELLE_TEST_UPDATE_STABLE_DELAY_MS: '2000' },
    ...options,
  });
}

test('1.0.0 finds 1.1.0, installs it with progress, restarts into it and drops the backup once stable', async () => {
  const { apps, app, executable } = installedAppDir('1.0.0');
  const launcher = await updateLauncher(executable, { attached: true });
  try {
    const checked = await launcher.invoke('check_launcher_update');
    assert.equal(checked.ok?.version, '1.1.0', JSON.stringify(checked));
    assert.equal(checked.ok.blocked, null);

    // The command ends in a restart: it is started, not awaited, and the progress read
    // while the installation runs.
    await launcher.run(`
      window.__progress = [];
      window.orvelle.listen('launcher-update-progress', (p) => window.__progress.push(p));
      window.orvelle.invoke('install_launcher_update').catch((e) => (window.__failed = e));
      return true;`);
    const progress = await eventually(() =>
      launcher.run(`
        if (window.__failed) return { failed: window.__failed };
        const p = window.__progress;
        return p.length > 0 && p[p.length - 1].downloaded === p[p.length - 1].total ? p : null;`),
    );
    assert.equal(progress.failed, undefined, `${JSON.stringify(progress.failed)}\n${updateLog(launcher)}`);
    const total = progress[progress.length - 1].total;
    assert.ok(total > 1_000_000, `archive of ${total} bytes`);
    for (let i = 1; i < progress.length; i++) assert.ok(progress[i].downloaded >= progress[i - 1].downloaded);

    // The restarted process counts its first start of 1.1.0; the driver attaches to it.
    await eventually(() => updateLog(launcher).includes('mise à jour 1.0.0 → 1.1.0 installée'), { tries: 600 });
    await launcher.attach();
    assert.equal(readFileSync(join(app, 'test-version'), 'utf8'), '1.1.0\n');
    // Running 1.1.0, the same offer is no longer newer.
    assert.deepEqual(await launcher.invoke('check_launcher_update'), { ok: null });
    assert.deepEqual(await launcher.invoke('last_update_failure'), { ok: null });

    await eventually(() => updateLog(launcher).includes('version 1.1.0 confirmée stable'), { tries: 300 });
    assert.equal(existsSync(join(updaterFolder(launcher), 'backup')), false);
    assert.equal(existsSync(join(updaterFolder(launcher), 'install.json')), false);
    assert.deepEqual(readdirSync(apps), ['Orvelle.AppDir']);

    const log = updateLog(launcher);
    const steps = [
      'Version 1.1.0 disponible (installée : 1.0.0).',
      'installation demandée (1.0.0 → 1.1.0).',
      'téléchargement terminé, vérification de la signature…',
      'signature vérifiée (',
      "lancement de l'installateur.",
      'étape Extracted.',
      'étape Checked.',
      'étape BackedUp.',
      'étape Swapping.',
      'étape Swapped.',
      'étape AwaitingStable.',
      'installée, relance du launcher.',
      "mise à jour 1.0.0 → 1.1.0 installée : sauvegarde gardée jusqu'à 60 s de fonctionnement stable (démarrage 1).",
      "version 1.1.0 confirmée stable : sauvegarde de l'ancienne supprimée.",
    ];
    let at = 0;
    for (const step of steps) {
      const found = log.indexOf(step, at);
      assert.ok(found >= 0, `"${step}" missing or out of order in the update log:\n${log}`);
      at = found + step.length;
    }
    assert.match(log, /remplacement par échange atomique\.|échange atomique indisponible/);
    await launcher.screenshotOf('updater-restarted', '[data-testid=version]');
  } finally {
    await launcher.stop();
    rmSync(apps, { recursive: true, force: true });
  }
});

// A release packed under another version than its build's: signed as 1.1.0, the launcher inside
// calls itself 1.0.0. Installed, it restarts, runs its minute and is kept; its journal is closed
// with a line that says so, the backup of the version it replaced stays, and 1.1.0 is not
// offered to it again.
test('a release whose launcher calls itself older is kept after its minute and not offered again', async () => {
  const ownKey = join(mkdtempSync(join(tmpdir(), 'orvelle-e2e-update-key-')), 'update-key');
  const own = await new World({
    args: ['--update-key-file', ownKey, '--update-offer', '1.1.0', '--update-executable', build,
      '--update-offer-calls-itself', '1.0.0'],
  }).start();
  const { apps, app, executable } = installedAppDir('1.0.0');
  const launcher = await own.launcher({
    executable,
    attached: true,
    env: { ORVELLE_TEST_UPDATE_PUBLIC_KEY: readFileSync(ownKey, 'utf8').trim(), ORVELLE_TEST_UPDATE_STABLE_DELAY_MS: '2000' },
  });
  try {
    assert.equal((await launcher.invoke('check_launcher_update')).ok?.version, '1.1.0');
    await launcher.run(`window.orvelle.invoke('install_launcher_update').catch((e) => (window.__failed = e)); return true;`);
    const settled = 'mise à jour 1.0.0 → 1.1.0 en place et stable mais ce launcher est en version 1.0.0 : ce launcher est gardé tel quel';
    await eventually(() => updateLog(launcher).includes(settled), { tries: 900 });
    await launcher.attach();
    assert.match(updateLog(launcher), /mise à jour 1\.0\.0 → 1\.1\.0 en place mais ce launcher est en version 1\.0\.0 : laissée telle quelle\./);
    assert.equal(readFileSync(join(app, 'test-version'), 'utf8'), '1.0.0\n');
    assert.equal(existsSync(join(updaterFolder(launcher), 'install.json')), false);
    assert.equal(readFileSync(join(updaterFolder(launcher), 'backup', 'Orvelle.AppDir', 'test-version'), 'utf8'), '1.0.0\n');
    assert.deepEqual(await launcher.invoke('check_launcher_update'), { ok: null });
    assert.match(updateLog(launcher), /Version 1\.1\.0 proposée mais déjà en place : /);
    assert.deepEqual(await launcher.invoke('last_update_failure'), { ok: null });
  } finally {
    await launcher.stop();
    await own.stop();
    rmSync(apps, { recursive: true, force: true });
  }
});

test('a tampered archive is refused at its signature and the application stays as it was', async () => {
  const { apps, app, executable } = installedAppDir('1.0.0');
  await world.control('update-tampered', { tampered: true });
  const launcher = await updateLauncher(executable);
  try {
    assert.equal((await launcher.invoke('check_launcher_update')).ok?.version, '1.1.0');
    const installed = await launcher.invoke('install_launcher_update');
    assert.equal(installed.err?.message, 'La mise à jour a échoué. Réessayez plus tard ; le launcher actuel reste utilisable.');
    assert.match(updateLog(launcher), /ÉCHEC \(signature refusée\) : /);
    assert.equal(readFileSync(join(app, 'test-version'), 'utf8'), '1.0.0\n');
    assert.deepEqual(readdirSync(apps), ['Orvelle.AppDir']);
    assert.equal(existsSync(join(updaterFolder(launcher), 'install.json')), false);
    assert.equal(existsSync(join(updaterFolder(launcher), 'backup')), false);
  } finally {
    await launcher.stop();
    await world.control('update-tampered', { tampered: false });
    rmSync(apps, { recursive: true, force: true });
  }
});

// Stopped right after the replacement, the start checks the bundle itself; once the new version
// has started, its check waits for the confirmation, so that no start is delayed by it.
for (const [step, checkedBy] of [['swapped', 'the start'], ['awaiting_stable', 'the confirmation']]) {
  test(`a new version at ${step} whose bundle manifest is bad is caught by ${checkedBy}, which keeps the backup and the journal`, async () => {
    const { apps, app, executable } = installedAppDir('1.1.0');
    writeFileSync(join(app, '.manifest'), 'pas un manifeste\n');
    writeFileSync(join(app, '.manifest.minisig'), 'pas une signature\n');
    // An installation of 1.0.0 → 1.1.0 stopped at `step`.
    const root = mkdtempSync(join(tmpdir(), 'orvelle-e2e-'));
    const updater = join(root, 'data', 'com.orvelle.vivero', 'updater');
    const backup = join(updater, 'backup', 'Orvelle.AppDir');
    mkdirSync(join(backup, 'usr', 'bin'), { recursive: true });
    writeFileSync(join(backup, 'test-version'), '1.0.0\n');
    const staging = join(apps, '.Orvelle.AppDir.maj-1-2');
    mkdirSync(staging);
    const record = {
      from: '1.0.0',
      to: '1.1.0',
      app,
      staging,
      newApp: join(staging, 'nouvelle', 'Orvelle.AppDir'),
      oldSlot: join(staging, 'ancienne.AppDir'),
      backup,
      mode: 'swap',
      step,
      oldDev: 0,
      oldIno: 0,
      startedAt: Date.now(),
      starts: step === 'swapped' ? 0 : 1,
    };
    writeFileSync(join(updater, 'install.json'), JSON.stringify(record, null, 2));
    const launcher = await world.launcher({
      root,
      executable,
      env: { ORVELLE_TEST_UPDATE_PUBLIC_KEY: readFileSync(keyFile, 'utf8').trim(), ORVELLE_TEST_UPDATE_STABLE_DELAY_MS: '300' },
    });
    try {
      const refused = /ÉCHEC : signature de la nouvelle version invalide \(manifeste refusé : .*\)\. Sauvegarde conservée : /;
      await eventually(() => refused.test(updateLog(launcher)), { tries: 300 });
      await eventually(async () => (await launcher.invoke('last_update_failure')).ok?.to === '1.1.0', { tries: 300 });
      assert.deepEqual(await launcher.invoke('last_update_failure'), { ok: { from: '1.0.0', to: '1.1.0' } });
      // Well past the shortened stable delay: nothing was confirmed.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      assert.equal(readFileSync(join(backup, 'test-version'), 'utf8'), '1.0.0\n');
      const journal = JSON.parse(readFileSync(join(updater, 'install.json'), 'utf8'));
      assert.equal(journal.step, step);
      assert.equal(journal.starts, step === 'swapped' ? 0 : 2);
      assert.doesNotMatch(updateLog(launcher), /confirmée stable/);
    } finally {
      await launcher.stop();
      rmSync(apps, { recursive: true, force: true });
    }
  });
}
