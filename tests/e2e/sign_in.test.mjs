// Sign-in in the real launcher: the fake world stands in for Microsoft, Xbox Live, XSTS,
// Minecraft services and the community site; xdg-open is a stub that hands the address to
// a "browser" following it; the refresh token goes to a gnome-keyring of this session.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { Launcher, eventually, followingBrowser, freePort } from './launcher.mjs';

const build = dirname(process.env.ORVELLE_BINARY);
const work = mkdtempSync(join(tmpdir(), 'orvelle-e2e-sign-in-'));
const browserLog = join(work, 'browser.log');
const caFile = join(work, 'ca.pem');
let world;
let keyring;

const xdgOpen = followingBrowser(work);

function landings() {
  return existsSync(browserLog) ? readFileSync(browserLog, 'utf8').split('\n').filter(Boolean) : [];
}

before(async () => {
  mkdirSync(join(work, 'keyring-home'));
  keyring = spawn('sh', ['-c', 'printf pw | exec gnome-keyring-daemon --foreground --unlock --components=secrets'], {
    env: { ...process.env, HOME: join(work, 'keyring-home') },
    stdio: 'ignore',
  });
  execFileSync('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.secrets']);
  world = spawn(join(build, 'tests', 'fake-world'), ['--port-file', join(work, 'port'), '--ca-file', caFile], {
    stdio: 'ignore',
  });
  await eventually(() => existsSync(join(work, 'port')));
});

after(() => {
  world?.kill();
  keyring?.kill();
});

async function launcherOver(root, redirectPort) {
  const base = `https://127.0.0.1:${readFileSync(join(work, 'port'), 'utf8').trim()}`;
  const launcher = new Launcher({ root, xdgOpen });
  Object.assign(launcher.env, {
    ORVELLE_API_URL: base,
    ORVELLE_TEST_CA_FILE: caFile,
    ORVELLE_TEST_MICROSOFT_URL: base,
    ORVELLE_TEST_XBOX_USER_URL: base,
    ORVELLE_TEST_XSTS_URL: base,
    ORVELLE_TEST_MINECRAFT_SERVICES_URL: base,
    ORVELLE_TEST_SITE_URL: base,
    MICROSOFT_REDIRECT_PORT: String(redirectPort),
    NODE_EXTRA_CA_CERTS: caFile,
    ORVELLE_E2E_BROWSER_LOG: browserLog,
  });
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
    const landed = await eventually(() => landings().length > 0 && landings());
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
