// The fake world as a program, a gnome-keyring of this D-Bus session, and launchers pointed
// at both: the fake world stands in for Microsoft, Xbox Live, XSTS, Minecraft services, the
// community site and API; xdg-open is a stub that hands the address to a "browser"
// following it.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Launcher, eventually } from './launcher.mjs';

const build = dirname(process.env.ORVELLE_BINARY);

// Follows the address and its redirects: https through the test CA (NODE_EXTRA_CA_CERTS),
// then the launcher's loopback listener, which is not up yet when the browser is opened.
const followerScript = `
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
`;

export class World {
  // `args`: extra arguments of the fake-world program.
  constructor({ args = [] } = {}) {
    this.work = mkdtempSync(join(tmpdir(), 'orvelle-e2e-world-'));
    this.args = args;
    this.browserLog = join(this.work, 'browser.log');
    this.caFile = join(this.work, 'ca.pem');
    const follower = join(this.work, 'follow.cjs');
    writeFileSync(follower, followerScript);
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
    const portFile = join(this.work, 'port');
    this.fake = spawn(join(build, 'tests', 'fake-world'), ['--port-file', portFile, '--ca-file', this.caFile, ...this.args], {
      stdio: 'ignore',
    });
    await eventually(() => existsSync(portFile));
    this.base = `https://127.0.0.1:${readFileSync(portFile, 'utf8').trim()}`;
  }

  stop() {
    this.fake?.kill();
    this.keyring?.kill();
  }

  landings() {
    return existsSync(this.browserLog) ? readFileSync(this.browserLog, 'utf8').split('\n').filter(Boolean) : [];
  }

  // A launcher over these folders (a fresh temporary root when none) whose every outside
  // service is the fake world.
  async launcher(root, redirectPort) {
    const launcher = new Launcher({ root, xdgOpen: this.xdgOpen });
    Object.assign(launcher.env, {
      ORVELLE_API_URL: this.base,
      ORVELLE_TEST_CA_FILE: this.caFile,
      ORVELLE_TEST_MICROSOFT_URL: this.base,
      ORVELLE_TEST_XBOX_USER_URL: this.base,
      ORVELLE_TEST_XSTS_URL: this.base,
      ORVELLE_TEST_MINECRAFT_SERVICES_URL: this.base,
      ORVELLE_TEST_SITE_URL: this.base,
      MICROSOFT_REDIRECT_PORT: String(redirectPort),
      NODE_EXTRA_CA_CERTS: this.caFile,
      ORVELLE_E2E_BROWSER_LOG: this.browserLog,
    });
    await launcher.start();
    return launcher;
  }
}
