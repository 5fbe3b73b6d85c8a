// Sign-in in the real launcher: the fake world stands in for Microsoft, Xbox Live, XSTS,
// Minecraft services and the community site; xdg-open is a stub that hands the address to
// a "browser" following it; the refresh token goes to a gnome-keyring of this session.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, within } from './launcher.mjs';
import { World, click, waitFor } from './world.mjs';

let world;

before(async () => {
  world = await new World().start();
});

after(() => world?.stop());

test('login through the browser, then the account is restored after a restart', async () => {
  const account = { uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice' };
  await world.nextPlayer('host');

  const first = await world.launcher();
  try {
    assert.deepEqual(await first.invoke('login'), { ok: account });
    assert.deepEqual(await first.invoke('list_accounts'), { ok: [account] });
    const landed = await eventually(() => world.landings().length > 0 && world.landings());
    assert.match(landed[0], /\/login-success$/);
    // The refresh token went to the keyring: the accounts folder holds the index alone.
    const index = JSON.parse(readFileSync(join(first.dataDir, 'accounts', 'index.json'), 'utf8'));
    assert.deepEqual(index, { active: account.uuid, accounts: [account] });
  } finally {
    await first.stop();
  }

  // The page restores the stored account at its start.
  const second = await world.launcher({ root: first.root, settings: { importOffered: true } });
  await within(second, 'sign-in-restored', async () => {
    await waitFor(second, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', account.username);
    assert.deepEqual(await second.invoke('list_accounts'), { ok: [account] });
    await second.screenshotOf('sign-in-restored', { selector: '[data-testid=account-name]', text: account.username });
  });
});

test('xdg-open failing after the launcher stopped waiting for it: the page says what it answered', async () => {
  // As xdg-open does without a browser: it tries each one it knows (longer than the 3 s the
  // launcher waits for it on a loaded machine), then gives its reason.
  const xdgOpen =
    '#!/bin/sh\nsleep 5\necho "/usr/bin/xdg-open: 882: w3m: not found" >&2\n' +
    'echo "xdg-open: no method available for opening \'$1\'" >&2\nexit 3\n';
  const launcher = await world.signedOut({ welcome: false, xdgOpen });
  await within(launcher, 'sign-in-no-browser', async () => {
    await waitFor(launcher, 'return document.body.innerText.includes("Se connecter avec Microsoft")');
    assert.ok(await click(launcher, 'Se connecter avec Microsoft'));
    await waitFor(launcher, 'return document.querySelector("h2")?.innerText.toLowerCase() === "connexion impossible"');
    const alert = await launcher.run('return document.querySelector("[role=alert]").innerText');
    assert.match(
      alert,
      /^La connexion avec votre compte Microsoft a échoué\. Le navigateur ne s'est pas ouvert : xdg-open a échoué \(code 3\) : xdg-open: no method available for opening 'https:\/\/127\.0\.0\.1:\d+\/consumers\/oauth2\/v2\.0\/authorize\?[^']+'$/,
    );
    await launcher.screenshotOf('sign-in-no-browser', { selector: '[role=alert]', text: 'no method available' });
  });
});

test('another program holding the redirect port on [::1]: the sign-in does not start, says so, and works once it is gone', async () => {
  // The redirect address is http://localhost:PORT: whoever listens on [::1] there would
  // receive the code and the state from a browser that tries IPv6 first.
  const other = createServer((socket) => socket.end());
  await new Promise((resolve, reject) => {
    other.once('error', reject);
    other.listen({ host: '::1', port: world.redirectPort, ipv6Only: true }, resolve);
  });
  await world.nextPlayer('host');
  const launcher = await world.signedOut({ welcome: false });
  const opened = world.opened().length;
  try {
    await waitFor(launcher, 'return document.body.innerText.includes("Se connecter avec Microsoft")');
    assert.ok(await click(launcher, 'Se connecter avec Microsoft'));
    await waitFor(launcher, 'return document.querySelector("h2")?.innerText.toLowerCase() === "connexion impossible"');
    const alert = await launcher.run('return document.querySelector("[role=alert]").innerText');
    assert.equal(
      alert,
      `La connexion avec votre compte Microsoft ne peut pas commencer : le port ${world.redirectPort} est déjà pris sur [::1] par un autre programme. Fermez-le puis réessayez.`,
    );
    assert.equal(world.opened().length, opened, 'no browser tab opened');

    // As it says: the other program closed, "Réessayer".
    await new Promise((resolve) => other.close(resolve));
    assert.ok(await click(launcher, 'Réessayer'));
    await waitFor(launcher, 'return document.querySelector("[data-testid=account-name]")?.innerText === arguments[0]', 'Alice');
  } finally {
    other.close();
    await launcher.stop();
  }
});
