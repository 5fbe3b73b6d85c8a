// Community content in the real launcher: the fake world serves the shared demo content and
// the page reads it through window.orvelle.invoke, as the interface does.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { Launcher, eventually } from './launcher.mjs';
import { PICTURE_OF } from './pictures.mjs';

const build = dirname(process.env.ORVELLE_BINARY);
const root = join(dirname(new URL(import.meta.url).pathname), '..', '..');
const content = join(root, 'tests', 'kit', 'content');
const work = mkdtempSync(join(tmpdir(), 'orvelle-e2e-community-'));
const caFile = join(work, 'ca.pem');
let world;
let launcher;
let base;

before(async () => {
  world = spawn(join(build, 'tests', 'fake-world'), ['--port-file', join(work, 'port'), '--ca-file', caFile], {
    stdio: 'ignore',
  });
  await eventually(() => existsSync(join(work, 'port')));
  base = `https://127.0.0.1:${readFileSync(join(work, 'port'), 'utf8').trim()}`;
  launcher = new Launcher();
  // The pictures' three-second limit is for players, not for a loaded test machine.
  Object.assign(launcher.env, { ORVELLE_API_URL: base, ORVELLE_TEST_CA_FILE: caFile, ORVELLE_TEST_IMAGES_DEADLINE_MS: '60000' });
  await launcher.start();
});

after(async () => {
  await launcher?.stop();
  world?.kill();
});

test('get_feed answers the fake world feed with absolute picture addresses', async () => {
  const feed = JSON.parse(readFileSync(join(content, 'feed.json'), 'utf8')).items;
  const { ok } = await launcher.invoke('get_feed');
  assert.equal(ok.length, feed.length);
  assert.deepEqual(ok.map((item) => item.id), feed.map((item) => item.id));
  for (const [i, item] of ok.entries()) {
    // Every member is there, absent ones as null (the driver does not keep their order).
    assert.deepEqual(Object.keys(item).sort(), ['applications', 'article', 'button', 'id', 'image', 'text', 'title', 'type']);
    assert.equal(item.image, feed[i].image ? base + feed[i].image : null);
  }
  assert.deepEqual(ok[0].applications, { open: true, deadline: '2027-01-15' });
  assert.deepEqual(ok[4].applications, { open: false, deadline: null });
});

test('get_article answers an article whose pictures are absolute at any depth', async () => {
  const { ok } = await launcher.invoke('get_article', { slug: 'guide-de-la-saison-4', countView: true });
  assert.equal(ok.title, 'Le guide complet de la saison 4');
  assert.equal(ok.image, `${base}/content/images/guide.png`);
  const images = ok.blocks.filter((block) => block.t === 'image');
  assert.deepEqual(images.map((block) => block.layout), ['full', 'left', 'right', 'portrait', 'center', 'left']);
  for (const block of images) assert.ok(block.src.startsWith(`${base}/content/images/`), block.src);
  // The pictures themselves come from the fake world at those addresses.
  const fetched = await launcher.invoke('get_article', { slug: 'season-1', countView: false });
  assert.equal(fetched.ok.image, `${base}/content/images/saison-1.png`);
  assert.deepEqual(fetched.ok.blocks.filter((block) => block.t === 'episode').map((block) => block.number), [1, 2, 3, 4, 5, 6]);
});

test('a refused slug and an unknown article are the errors the page expects', async () => {
  assert.deepEqual(await launcher.invoke('get_article', { slug: '../feed', countView: true }), {
    err: { kind: 'invalid_session', message: 'La session locale est invalide.' },
  });
  assert.deepEqual(await launcher.invoke('get_article', { slug: 'absent', countView: true }), {
    err: { kind: 'network', message: 'Problème de connexion réseau. Vérifiez votre connexion et réessayez.' },
  });
  assert.deepEqual(await launcher.invoke('get_latest_winners'), {
    err: { kind: 'invalid_session', message: 'La session locale est invalide.' },
  });
});

test('the sign-in pictures and the welcome picture come with their sizes', async () => {
  // Staff may replace these pictures, so whichever fake keeps them, only their shape is fixed.
  const { ok: images } = await launcher.invoke('get_login_images');
  assert.ok(images.length > 0);
  for (const image of images) {
    assert.deepEqual(Object.keys(image).sort(), ['bytes', 'id', 'url']);
    assert.ok(image.bytes > 0 && image.url.startsWith(`${base}/`), JSON.stringify(image));
  }
  const { ok: welcome } = await launcher.invoke('get_welcome_image');
  assert.ok(welcome === null || welcome.url.startsWith(`${base}/`), JSON.stringify(welcome));

  // The sign-in screen keeps the list for its next showing: read again, it shows one of them.
  await launcher.run('location.reload()');
  const urls = images.map((image) => image.url);
  await eventually(async () => urls.includes(await launcher.run(`${PICTURE_OF} return pictureOf(document.querySelector("[data-testid=login-photo]"))`)));
  await launcher.screenshotOf('community', 'section:has(> [data-testid=login-photo])');
});
