// Staff administration in the real launcher against the fake world's demo community: the
// signing key in this session's gnome-keyring, a publication the service verifies with the
// key it is configured with, and mods dropped on the window.
import assert from 'node:assert/strict';
import { createPublicKey, verify } from 'node:crypto';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { get } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { within } from './launcher.mjs';
import { World, click, waitFor } from './world.mjs';

const keyFile = join(mkdtempSync(join(tmpdir(), 'orvelle-e2e-admin-')), 'manifest-key');
const world = new World({ args: ['--manifest-key-file', keyFile] });

before(() => world.start());
after(() => world.stop());

function fetchWithTestCa(url) {
  return new Promise((resolve, reject) => {
    get(url, { ca: readFileSync(world.caFile) }, (answer) => {
      let body = '';
      answer.setEncoding('utf8');
      answer.on('data', (chunk) => (body += chunk));
      answer.on('end', () => resolve({ status: answer.statusCode, body }));
    }).on('error', reject);
  });
}

function ed25519Verify(publicKeyBase64, text, signatureBase64) {
  const x = Buffer.from(publicKeyBase64, 'base64').toString('base64url');
  const key = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x }, format: 'jwk' });
  return verify(null, Buffer.from(text, 'utf8'), key, Buffer.from(signatureBase64, 'base64'));
}

test('a staff member creates the signing key, publishes a beta signed with it and adds mods', async () => {
  const launcher = await world.launcher({ settings: { importOffered: true } });
  await within(launcher, 'admin', async () => {
    assert.ok((await launcher.invoke('login')).ok);

    const view = (await launcher.invoke('admin_get_modpack')).ok;
    const audiences = new Set(view.draft.mods.map((mod) => mod.audience));
    assert.deepEqual([...audiences].sort(), ['all', 'host', 'staff']);
    assert.deepEqual(new Set(view.dependencyIssues.map((issue) => issue.kind)), new Set(['missing', 'audience', 'version']));

    assert.deepEqual(await launcher.invoke('admin_signing_status'), { ok: { publicKey: null } });
    const made = (await launcher.invoke('admin_signing_generate')).ok;
    assert.match(made.publicKey, /^[A-Za-z0-9+/]{43}=$/);
    assert.deepEqual(await launcher.invoke('admin_signing_status'), { ok: made });
    assert.deepEqual(await launcher.invoke('admin_signing_generate'), {
      err: { kind: 'operation_failed', message: 'Une clé de signature existe déjà.' },
    });

    // The service does not know the key yet: it refuses the signature.
    const refused = await launcher.invoke('admin_publish', { beta: true, bump: 'minor' });
    assert.equal(refused.err?.message, 'Signature refusée : elle ne correspond pas à la clé publique du serveur.');

    // Once staff gave it the public key, the publication goes through and is served signed.
    writeFileSync(keyFile, `${made.publicKey}\n`);
    const published = (await launcher.invoke('admin_publish', { beta: true, bump: 'minor' })).ok;
    assert.equal(published.beta.version, '1.5.0-beta.2');
    const served = await fetchWithTestCa(`${world.base}/modpack?channel=beta`);
    assert.equal(served.status, 200);
    const envelope = JSON.parse(served.body);
    assert.equal(JSON.parse(envelope.payload).version, '1.5.0-beta.2');
    assert.ok(ed25519Verify(made.publicKey, envelope.payload, envelope.signature));

    // Files dropped on the window: only the jar goes up, the others are named.
    const folder = mkdtempSync(join(tmpdir(), 'orvelle-e2e-mods-'));
    writeFileSync(join(folder, 'a.zip'), 'PK zip');
    writeFileSync(join(folder, 'b.JAR'), 'PK\x03\x04 jar');
    const added = (
      await launcher.invoke('admin_add_mods', {
        paths: [join(folder, 'a.zip'), join(folder, 'b.JAR'), join(folder, 'missing.jar')],
        audience: 'staff',
      })
    ).ok;
    assert.deepEqual(added.errors, [
      '\u2068a.zip\u2069 : ce n\'est pas un fichier .jar.',
      '\u2068missing.jar\u2069 : No such file or directory (os error 2)',
    ]);
    assert.ok(added.view.draft.mods.some((mod) => mod.file === 'b.JAR' && mod.audience === 'staff'));

    // The page, read again, opens signed in and shows the publication on the administration page.
    await launcher.run('location.reload()');
    await waitFor(launcher, 'return [...document.querySelectorAll("nav button")].some((b) => b.innerText.includes("Administration"))');
    assert.ok(await click(launcher, 'Administration', 'nav button'));
    await launcher.screenshotOf('admin', { selector: '[data-card=publication]', text: 'Bêta 1.5.0-beta.2' });
  });
});
