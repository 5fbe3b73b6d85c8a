// Sign-in in the real launcher: the fake world stands in for Microsoft, Xbox Live, XSTS,
// Minecraft services and the community site; xdg-open is a stub that hands the address to
// a "browser" following it; the refresh token goes to a gnome-keyring of this session.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { Launcher, eventually, freePort } from './launcher.mjs';
import { SignInWorld } from './sign_in_world.mjs';

const world = new SignInWorld('sign-in');

before(() => world.start());
after(() => world.stop());

async function launcherOver(root, redirectPort) {
  const launcher = new Launcher({ root, xdgOpen: world.xdgOpen });
  Object.assign(launcher.env, world.environment(), { MICROSOFT_REDIRECT_PORT: String(redirectPort) });
  await launcher.start();
  return launcher;
}

test('login through the browser, then the account is restored after a restart', async () => {
  const root = mkdtempSync(join(tmpdir(), 'orvelle-e2e-'));
  const redirectPort = await freePort();
  const account = { uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice' };

  const first = await launcherOver(root, redirectPort);
  try {
    assert.deepEqual(await first.invoke('login'), { ok: account });
    assert.deepEqual(await first.invoke('list_accounts'), { ok: [account] });
    const landed = await eventually(() => world.landings().length > 0 && world.landings());
    assert.match(landed[0], /\/login-success$/);
    // The refresh token went to the keyring: the accounts folder holds the index alone.
    const index = JSON.parse(readFileSync(join(first.dataDir, 'accounts', 'index.json'), 'utf8'));
    assert.deepEqual(index, { active: account.uuid, accounts: [account] });
  } finally {
    await first.screenshot('sign-in');
    await first.stop();
  }

  const second = await launcherOver(root, redirectPort);
  try {
    assert.deepEqual(await second.invoke('restore_session'), { ok: account });
  } finally {
    await second.stop();
  }
});
