// The "Administration" page in the real launcher, signed in as staff, against the fake
// world's demo community: every card, the signing key, a beta publication, the servers, a
// sign-in image reduced on the page, a configuration edit and dropped mods.
import assert from 'node:assert/strict';
import { createPublicKey, verify } from 'node:crypto';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { deflateSync } from 'node:zlib';
import { after, before, test } from 'node:test';
import { eventually } from './launcher.mjs';
import { World, click, dragFilesOnto, hasCommand, waitFor } from './world.mjs';

const keyFile = join(mkdtempSync(join(tmpdir(), 'orvelle-e2e-admin-page-')), 'manifest-key');
const world = new World({ args: ['--manifest-key-file', keyFile] });

before(() => world.start());
after(() => world.stop());

const requests = () => world.control('requests');
const bodyOf = (r) => Buffer.from(r.body, 'base64');
const jsonOf = (r) => JSON.parse(bodyOf(r).toString('utf8'));
async function sent(method, path, count = 1) {
  return eventually(async () => {
    const hits = (await requests()).filter((r) => r.method === method && r.path === path);
    return hits.length >= count && hits;
  });
}

// A noisy 4000×3000 PNG, so that the first JPEG qualities are too heavy or near the limit.
// Each band of three rows is the one above moved by seven pixels: heavy for JPEG, yet a
// file of a few hundred KiB to send through the driver.
function bigPng(width = 4000, height = 3000) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const head = Buffer.alloc(4);
    head.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc(body));
    return Buffer.concat([head, body, tail]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  // Noise in 3×3 pixel blocks, which survives the reduction to 1600 px.
  const stride = width * 3 + 1;
  const noise = Buffer.alloc(Math.ceil((width * 3 + 21 * height) / 9) * 9);
  let seed = 7;
  for (let i = 0; i < noise.length; i += 9) {
    seed = (seed * 1103515245 + 12345) >>> 0;
    for (let k = 0; k < 9; k += 3) noise.writeUIntBE(seed >>> 8, i + k, 3);
  }
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const from = 21 * Math.floor((height - 1 - y) / 3);
    noise.copy(raw, y * stride + 1, from, from + width * 3);
  }
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0))]);
}

// Width and height of the first JPEG frame header in `bytes`.
function jpegSize(bytes) {
  const start = bytes.indexOf(Buffer.from([0xff, 0xd8]));
  for (let i = start + 2; i < bytes.length - 9; ) {
    if (bytes[i] !== 0xff) return null;
    const marker = bytes[i + 1];
    const length = bytes.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xc3) return { height: bytes.readUInt16BE(i + 5), width: bytes.readUInt16BE(i + 7), start };
    i += 2 + length;
  }
  return null;
}

function ed25519Verify(publicKeyBase64, textToCheck, signatureBase64) {
  const x = Buffer.from(publicKeyBase64, 'base64').toString('base64url');
  const key = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x }, format: 'jwk' });
  return verify(null, Buffer.from(textToCheck, 'utf8'), key, Buffer.from(signatureBase64, 'base64'));
}

// Types into a field as a person would, then commits it (blur).
const typeInto = (launcher, selector, index, value, commit = true) =>
  launcher.run(
    `const [selector, index, value, commit] = arguments;
     const field = document.querySelectorAll(selector)[index];
     field.focus();
     field.value = value;
     field.dispatchEvent(new Event('input', { bubbles: true }));
     if (commit) { field.dispatchEvent(new Event('change', { bubbles: true })); field.blur(); }
     return true;`,
    selector,
    index,
    value,
    commit,
  );

// The page's text as written: card titles are uppercase on screen, which innerText follows.
const content = (launcher) => launcher.run('return document.body.textContent');
const serverNames = (launcher) => launcher.run('return [...document.querySelectorAll(\'input[aria-label="Nom du serveur"]\')].map((i) => i.value)');

async function cardShot(launcher, card, name) {
  await launcher.run('document.querySelector(arguments[0])?.scrollIntoView({ block: "start" }); return true;', `[data-card="${card}"]`);
  await launcher.screenshotOf(name, `[data-card="${card}"]`);
}

test('a staff member runs the administration page', async (t) => {
  const launcher = await world.signedIn('staff');
  try {
    // The page reads the community's images in its opening; without them it stops there.
    for (const name of ['get_login_images', 'get_welcome_image'])
      if (!(await hasCommand(launcher, name))) return t.skip(`${name} is not built yet`);
    await waitFor(launcher, 'return [...document.querySelectorAll("nav button")].some((b) => b.innerText.includes("Administration"))');
    assert.ok(await click(launcher, 'Administration', 'nav button'));
    // The opening reads its items one after another, the welcome image last.
    await waitFor(
      launcher,
      'return [...document.querySelectorAll(\'input[aria-label="Nom du serveur"]\')].some((i) => i.value === "Château") && document.querySelectorAll("[data-login-image]").length === 2 && !!document.querySelector("[data-card=welcome-image] img")',
    );

    await t.test('every card shows the fake world data', async () => {
      const page = await content(launcher);
      for (const expected of [
        'Release 1.4.2',
        'Bêta 1.5.0-beta.1',
        'Mods (10)',
        'Fabric API',
        'Version 1.12.3',
        'Aucune clé de signature sur cet ordinateur.',
        'Gb9ECWmEzf6FQbrBZ9w7lshQhqowtrbLDFw4rXAxZuE=',
        "Remplacer l'image",
        'Adresse actuelle : http://play.orvelle.fr:8080/orvelle-pack.zip',
        // An incompatible mod blocks first; the dependency issues are listed under the mods.
        'Incompatible avec Minecraft 1.21.1 : \u2068Freecam\u2069.',
        'bendy-lib',
      ])
        assert.ok(page.includes(expected), expected);
      assert.deepEqual(await serverNames(launcher), ['Château', 'Coulisses', 'Test']);
      // The versions are read beside the opening: the draft's version is then a plain choice.
      await waitFor(launcher, 'return document.querySelector(\'[aria-label="Version de Minecraft"]\')?.textContent.trim() === "1.21.1"');
      for (const card of ['publication', 'minecraft', 'mods', 'servers', 'launcher', 'resourcepack', 'login-images', 'welcome-image', 'signing', 'devices'])
        await cardShot(launcher, card, `admin-card-${card}`);
    });

    let key;
    await t.test('"Créer ma clé de signature" shows the key; a second creation is refused', async () => {
      await waitFor(launcher, 'return [...document.querySelectorAll("button")].some((b) => b.innerText.includes("Créer ma clé de signature") && !b.disabled)');
      assert.ok(await click(launcher, 'Créer ma clé de signature'));
      key = await waitFor(launcher, 'return document.querySelector("[data-key=signing]")?.innerText');
      assert.match(key, /^[A-Za-z0-9+/]{43}=$/);
      assert.deepEqual(await launcher.invoke('admin_signing_generate'), {
        err: { kind: 'operation_failed', message: 'Une clé de signature existe déjà.' },
      });
      assert.equal(await launcher.run('return document.querySelector("[data-key=signing]")?.innerText'), key);
      await cardShot(launcher, 'signing', 'admin-card-signing-key');
    });

    await t.test('a toml text field with escapes is edited in place; "Retirer ce fichier" deletes by path', async () => {
      const original = (await launcher.invoke('admin_get_modpack')).ok.configs.find((c) => c.path === 'continuity.toml').content;
      assert.ok(await launcher.run('document.querySelector("[data-mod=continuity] button:nth-of-type(1)"); const b = [...document.querySelectorAll("[data-mod=continuity] button")].find((x) => x.innerText.includes("Configurer")); b.click(); return true;'));
      await waitFor(launcher, 'return !!document.querySelector("[role=dialog] input[aria-label=message_accueil]")');
      const shown = await launcher.run('return document.querySelector("[role=dialog] input[aria-label=message_accueil]").value');
      assert.equal(shown, 'Bienvenue au château !\\nLes \\u00e9liminations ont lieu le dimanche.');
      await typeInto(launcher, '[role=dialog] input[aria-label=message_accueil]', 0, `${shown} Bravo !`, false);
      await launcher.screenshotOf('admin-configuration-dialog', { selector: '[role=dialog]', text: 'message_accueil' });
      assert.ok(await click(launcher, 'Enregistrer', '[role=dialog] button'));
      const [batch] = await sent('POST', '/admin/modpack/configs/batch');
      const saved = JSON.stringify(jsonOf(batch));
      const after = (await launcher.invoke('admin_get_modpack')).ok.configs.find((c) => c.path === 'continuity.toml').content;
      assert.ok(saved.includes('Bravo'));
      const [a, b] = [original.split('\n'), after.split('\n')];
      assert.equal(a.length, b.length);
      const differing = a.map((line, i) => (line === b[i] ? null : i)).filter((i) => i !== null);
      assert.equal(differing.length, 1);
      assert.equal(b[differing[0]], 'message_accueil = "Bienvenue au château !\\nLes \\u00e9liminations ont lieu le dimanche. Bravo !"');
      assert.ok(after.includes('dossier_packs = "C:\\\\Jeux\\\\Orvelle\\\\packs"'));
      await waitFor(launcher, 'return [...document.querySelectorAll("[role=dialog] button")].some((b) => b.innerText.includes("Retirer ce fichier") && !b.disabled)');
      assert.ok(await click(launcher, 'Retirer ce fichier', '[role=dialog] button'));
      const [removed] = await sent('DELETE', '/admin/modpack/configs');
      assert.ok(`${removed.query} ${bodyOf(removed)}`.includes('continuity.toml'));
    });

    await t.test('a jar and a .zip dropped on "Staff"; "Tout mettre à jour" without body; a 503 shown', async () => {
      assert.ok(await click(launcher, 'Staff', '[role=tab]'));
      const folder = mkdtempSync(join(tmpdir(), 'orvelle-e2e-drop-'));
      const files = [join(folder, 'lampe.jar'), join(folder, 'archive.zip')];
      writeFileSync(files[0], 'PK\x03\x04 jar');
      writeFileSync(files[1], 'PK zip');
      await dragFilesOnto(launcher, files);
      const [upload] = await sent('POST', '/admin/modpack/mods');
      assert.ok(`${upload.query} ${bodyOf(upload).toString('latin1')}`.includes('staff'));
      await waitFor(launcher, 'return [...document.querySelectorAll("[data-upload-error]")].some((e) => e.innerText.includes("archive.zip"))');
      assert.equal(await launcher.run('return getComputedStyle(document.querySelector("[data-upload-error]")).color !== getComputedStyle(document.body).color'), true);

      assert.ok(await click(launcher, 'Vérifier les mises à jour'));
      await waitFor(launcher, 'return [...document.querySelectorAll("button")].some((b) => b.innerText.startsWith("Tout mettre à jour"))');
      await cardShot(launcher, 'mods', 'admin-card-mods-updates');
      assert.ok(await click(launcher, 'Tout mettre à jour'));
      const [apply] = await sent('POST', '/admin/modpack/updates/apply');
      assert.ok(bodyOf(apply).length === 0 || !('ids' in jsonOf(apply)), bodyOf(apply).toString());

      // Working down in the mods card, the staff member sees the failure where they are.
      await world.script({ method: 'GET', path: '/admin/modpack/history', status: 503, body: { error: 'Service en maintenance.' }, times: 1 });
      await waitFor(launcher, 'return ![...document.querySelectorAll("button")].find((b) => b.innerText.includes("Historique des versions")).disabled');
      const scrolled = await launcher.run('return document.querySelector("main").scrollTop');
      assert.ok(scrolled > 0, 'the page is scrolled down to the mods');
      assert.ok(await click(launcher, 'Historique des versions'));
      await waitFor(launcher, 'return document.querySelector("[role=alert]")?.textContent.includes("Service en maintenance.")');
      await launcher.screenshotOf('admin-error-503', { selector: '[role=alert]', text: 'Service en maintenance.' });
      assert.equal(await launcher.run('return document.querySelector("main").scrollTop'), scrolled, 'what was shown stays');
      assert.ok(await click(launcher, 'Historique des versions'));
      assert.ok(await click(launcher, 'Historique des versions'));
      await waitFor(launcher, 'return document.body.innerText.includes("Le journal commence à la première publication.") && !document.querySelector("[role=alert]")');
    });
    await t.test('the mods that block a publication are removed from their tabs', async () => {
      const tabs = { all: 'Tous', staff: 'Staff', host: 'Hosts' };
      for (let round = 0; round < 10; round++) {
        const view = (await launcher.invoke('admin_get_modpack')).ok;
        const blocking = new Set([
          ...view.draft.mods.filter((m) => m.compatible === false).map((m) => m.name),
          ...view.dependencyIssues.map((i) => i.mod),
        ]);
        const mod = view.draft.mods.find((m) => blocking.has(m.name));
        if (!mod) break;
        assert.ok(await click(launcher, tabs[mod.audience], '[role=tab]'));
        await waitFor(launcher, 'return !!document.querySelector(`[aria-label="Retirer ${arguments[0]}"]:not([disabled])`)', mod.name);
        assert.ok(await click(launcher, `Retirer ${mod.name}`));
        await waitFor(launcher, 'return !document.querySelector(`[aria-label="Retirer ${arguments[0]}"]`)', mod.name);
      }
      await waitFor(launcher, 'return document.body.textContent.includes("Prochaine version")');
    });

    await t.test('a beta publication through its confirmation, signed with the key shown', async () => {
      writeFileSync(keyFile, `${key}\n`);
      if ((await content(launcher)).includes('Release (tous)')) assert.ok(await click(launcher, 'Publier en bêta', '[role=switch]'));
      await waitFor(launcher, 'return document.body.innerText.includes("Bêta (hosts)")');
      assert.ok(await click(launcher, 'Type de changement', 'button'));
      assert.ok(await click(launcher, 'Majeure', '[role="option"]'));
      const next = await waitFor(launcher, 'return document.querySelector("[data-next-version]")?.innerText');
      assert.match(next, /^2\.0\.0-beta\.\d+$/);
      assert.ok(await click(launcher, 'Publier', 'button:not([aria-expanded])'));
      await waitFor(launcher, 'return document.body.innerText.includes(`Publier la bêta ${arguments[0]} (Minecraft 1.21.1`)', next);
      // What the beta changes against the last beta the hosts received.
      const changes = await waitFor(launcher, 'return document.querySelector("[data-publication-changes]")?.innerText');
      assert.match(changes, /la bêta 1\.5\.0-beta\.1/);
      await cardShot(launcher, 'publication', 'admin-publication-confirmation');
      assert.ok(await click(launcher, 'Confirmer la publication'));
      await waitFor(launcher, 'return document.body.innerText.includes(`Bêta ${arguments[0]}`)', next);
      const [prepare] = await sent('POST', '/admin/modpack/publish/prepare');
      assert.deepEqual({ channel: jsonOf(prepare).channel, bump: jsonOf(prepare).bump }, { channel: 'beta', bump: 'major' });
      const [publish] = await sent('POST', '/admin/modpack/publish');
      const body = jsonOf(publish);
      assert.ok(ed25519Verify(key, body.payload, body.signature));
    });

    await t.test('servers: trimmed names, a new server completed, "Bouton Jouer", two-press deletion', async () => {
      const name = 'input[aria-label="Nom du serveur"]';
      const address = 'input[aria-label="Adresse du serveur"]';
      // Each switch of a row is named, as the browser tells assistive technologies.
      const switches = await launcher.request('POST', `/session/${launcher.session}/elements`, { using: 'css selector', value: '[data-server="0"] [role=switch]' });
      const labels = [];
      for (const element of switches) labels.push(await launcher.request('GET', `/session/${launcher.session}/element/${Object.values(element)[0]}/computedlabel`));
      assert.deepEqual(labels, ['Staff et hosts seulement', 'Exige le launcher', 'Bouton Jouer']);
      await typeInto(launcher, name, 1, '  Événement  ');
      let puts = await sent('PUT', '/admin/servers', 1);
      assert.deepEqual(jsonOf(puts[0]).servers.map((s) => s.name), ['Château', 'Événement', 'Test']);

      assert.ok(await click(launcher, 'Ajouter un serveur'));
      // The new row is drawn after the click: type once it is there.
      await waitFor(launcher, 'return document.querySelectorAll(arguments[0]).length === 4', name);
      await typeInto(launcher, name, 3, 'Nouveau');
      await waitFor(launcher, 'return document.body.innerText.includes("Renseignez le nom et l\'adresse de chaque serveur pour enregistrer.")');
      await sleep(500);
      assert.equal((await requests()).filter((r) => r.method === 'PUT' && r.path === '/admin/servers').length, 1);
      await typeInto(launcher, address, 3, 'nouveau.orvelle.fr');
      puts = await sent('PUT', '/admin/servers', 2);
      const last = jsonOf(puts[1]).servers.at(-1);
      assert.deepEqual(last, { name: 'Nouveau', address: 'nouveau.orvelle.fr', restricted: false, requiresLauncher: false });

      await waitFor(launcher, 'return document.querySelectorAll("[data-server]").length === 4 && !document.querySelector("[data-server=\\"2\\"] button[disabled]:not([aria-label^=Monter]):not([aria-label^=Descendre])")');
      assert.ok(await launcher.run('const s = [...document.querySelectorAll("[data-server=\\"2\\"] [role=switch]")].at(-1); s.click(); return true;'));
      puts = await sent('PUT', '/admin/servers', 3);
      assert.equal(jsonOf(puts[2]).servers[0].name, 'Test');

      await waitFor(launcher, 'return !!document.querySelector("[aria-label=\\"Supprimer Événement\\"]:not([disabled])")');
      assert.ok(await click(launcher, 'Supprimer Événement'));
      await waitFor(launcher, 'return !!document.querySelector("[aria-label=\\"Confirmer la suppression de Événement\\"]")');
      await sleep(300);
      assert.equal((await requests()).filter((r) => r.method === 'PUT' && r.path === '/admin/servers').length, 3);
      assert.ok(await click(launcher, 'Confirmer la suppression de Événement'));
      puts = await sent('PUT', '/admin/servers', 4);
      assert.deepEqual(jsonOf(puts[3]).servers.map((s) => s.name), ['Test', 'Château', 'Nouveau']);
      await cardShot(launcher, 'servers', 'admin-card-servers-edited');
    });

    await t.test('a 4000×3000 picture goes up as a 1600×1200 JPEG of at most 1 MiB; five images disable the button', async () => {
      const [big, small] = [bigPng().toString('base64'), bigPng(320, 240).toString('base64')];
      const choose = (png) =>
        launcher.run(
          `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
           const input = document.querySelector('input[data-input="login-image"]');
           const files = new DataTransfer();
           files.items.add(new File([bytes], 'grand.png', { type: 'image/png' }));
           input.files = files.files;
           input.dispatchEvent(new Event('change', { bubbles: true }));
           return true;`,
          png,
        );
      await choose(big);
      const [upload] = await sent('POST', '/login-images');
      const bytes = bodyOf(upload);
      const size = jpegSize(bytes);
      assert.deepEqual({ width: size?.width, height: size?.height }, { width: 1600, height: 1200 });
      assert.ok(bytes.length - size.start <= 1_048_576 + 4096, `${bytes.length} bytes`);
      await waitFor(launcher, 'return document.querySelectorAll("[data-login-image]").length === 3');
      for (let count = 4; count <= 5; count++) {
        await waitFor(launcher, 'return !document.querySelector("input[data-input=login-image]").value && ![...document.querySelectorAll("button")].find((b) => b.innerText.includes("Ajouter une image")).disabled');
        await choose(small);
        await waitFor(launcher, `return document.querySelectorAll("[data-login-image]").length === ${count}`);
      }
      await waitFor(launcher, 'return [...document.querySelectorAll("button")].find((b) => b.innerText.includes("Ajouter une image")).disabled');
      await cardShot(launcher, 'login-images', 'admin-card-login-images-full');
    });

    await t.test('a prepared modpack with a mod the draft does not show is refused, and nothing is published', async () => {
      // The service, compromised, prepares the release from the beta just published, one jar more.
      const [published] = await sent('POST', '/admin/modpack/publish');
      const payload = JSON.parse(jsonOf(published).payload);
      payload.mods.push({ id: 'evil', name: 'Evil', version: '1.0', file: 'evil.jar', sha256: 'a'.repeat(64), size: 3 });
      await world.script({ method: 'POST', path: '/admin/modpack/publish/prepare', status: 200, times: 1,
                           body: { payload: JSON.stringify(payload), signatureRequired: true, variants: {} } });
      const publishedBefore = (await requests()).filter((r) => r.method === 'POST' && r.path === '/admin/modpack/publish').length;
      if ((await content(launcher)).includes('Bêta (hosts)')) assert.ok(await click(launcher, 'Publier en bêta', '[role=switch]'));
      await waitFor(launcher, 'return document.body.innerText.includes("Release (tous)")');
      assert.ok(await click(launcher, 'Publier', 'button:not([aria-expanded])'));
      assert.ok(await click(launcher, 'Confirmer la publication'));
      const refusal = await waitFor(launcher, 'return document.querySelector("[role=alert]")?.innerText');
      assert.ok(refusal.startsWith('Publication refusée : le modpack préparé par le serveur diffère du brouillon affiché ('), refusal);
      assert.ok(refusal.includes('Tous : mod en plus : \u2068Evil\u2069 (\u2068evil.jar\u2069)'), refusal);
      assert.ok(refusal.endsWith('Rien n\'a été signé ni envoyé.'), refusal);
      await sent('POST', '/admin/modpack/publish/prepare', 2);
      const after = (await requests()).filter((r) => r.method === 'POST' && r.path === '/admin/modpack/publish').length;
      assert.equal(after, publishedBefore);
    });

  } catch (error) {
    await launcher.screenshotOfFailure('admin-page');
    throw error;
  } finally {
    if (process.env.ORVELLE_E2E_DEBUG) writeFileSync(process.env.ORVELLE_E2E_DEBUG, launcher.log);
    await launcher.stop();
  }
});
