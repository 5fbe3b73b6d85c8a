// The outside world of a sign-in in the real launcher: the fake-world program (every fake
// service), a gnome-keyring of this session for the refresh token, and an xdg-open stub
// whose "browser" follows the authorisation address and its redirects.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { eventually } from './launcher.mjs';

export class SignInWorld {
  constructor(name) {
    this.work = mkdtempSync(join(tmpdir(), `orvelle-e2e-${name}-`));
    this.caFile = join(this.work, 'ca.pem');
    this.browserLog = join(this.work, 'browser.log');
    this.modpackKeyFile = join(this.work, 'modpack-key');
    // Follows the address and its redirects: https through the test CA (NODE_EXTRA_CA_CERTS),
    // then the launcher's loopback listener, which is not up yet when the browser is opened.
    const follower = join(this.work, 'follow.cjs');
    writeFileSync(follower, `
const { appendFileSync } = require('node:fs');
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
  appendFileSync(process.env.ORVELLE_E2E_BROWSER_LOG, url + '\\n');
})();
`);
    // xdg-open returns once the browser is started, as the real one does.
    this.xdgOpen = `#!/bin/sh\nnode "${follower}" "$1" >/dev/null 2>&1 &\n`;
  }

  async start() {
    mkdirSync(join(this.work, 'keyring-home'));
    this.keyring = spawn('sh', ['-c', 'printf pw | exec gnome-keyring-daemon --foreground --unlock --components=secrets'], {
      env: { ...process.env, HOME: join(this.work, 'keyring-home') },
      stdio: 'ignore',
    });
    execFileSync('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.secrets']);
    const build = dirname(process.env.ORVELLE_BINARY);
    this.world = spawn(join(build, 'tests', 'fake-world'), [
      '--port-file', join(this.work, 'port'), '--ca-file', this.caFile, '--modpack-key-file', this.modpackKeyFile,
    ], { stdio: 'ignore' });
    await eventually(() => existsSync(join(this.work, 'port')));
    this.base = `https://127.0.0.1:${readFileSync(join(this.work, 'port'), 'utf8').trim()}`;
  }

  stop() {
    this.world?.kill();
    this.keyring?.kill();
  }

  // What a launcher needs to reach every fake service, trust the world's CA and check its modpack.
  environment() {
    const base = this.base;
    return {
      ORVELLE_API_URL: base,
      ORVELLE_TEST_CA_FILE: this.caFile,
      ORVELLE_TEST_MICROSOFT_URL: base,
      ORVELLE_TEST_XBOX_USER_URL: base,
      ORVELLE_TEST_XSTS_URL: base,
      ORVELLE_TEST_MINECRAFT_SERVICES_URL: base,
      ORVELLE_TEST_SITE_URL: base,
      ORVELLE_TEST_MODPACK_PUBLIC_KEY: readFileSync(this.modpackKeyFile, 'utf8').trim(),
      NODE_EXTRA_CA_CERTS: this.caFile,
      ORVELLE_E2E_BROWSER_LOG: this.browserLog,
    };
  }

  // The addresses the browser ended on, in order.
  landings() {
    return existsSync(this.browserLog) ? readFileSync(this.browserLog, 'utf8').split('\n').filter(Boolean) : [];
  }
}
