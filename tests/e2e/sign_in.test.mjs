// Sign-in in the real launcher against the fake world; the refresh token goes to a
// gnome-keyring of this session.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually, freePort } from './launcher.mjs';
import { World } from './world.mjs';

const world = new World();

before(() => world.start());
after(() => world.stop());

test('login through the browser, then the account is restored after a restart', async () => {
  const root = mkdtempSync(join(tmpdir(), 'orvelle-e2e-'));
  const redirectPort = await freePort();
  const account = { uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice' };

  const first = await world.launcher(root, redirectPort);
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

  const second = await world.launcher(root, redirectPort);
  try {
    assert.deepEqual(await second.invoke('restore_session'), { ok: account });
  } finally {
    await second.stop();
  }
});
