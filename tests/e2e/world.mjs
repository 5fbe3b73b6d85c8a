// The shared set-up of end-to-end tests that sign in: a gnome-keyring of this session, the
// fake world (sign-in services, community content, avatars, its control route), a browser
// stub that follows the sign-in address, and launchers pointed at all of it, signed in as a
// chosen demo player ("host", "staff", "player", "outsider") or signed out.
import { execFileSync, spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Launcher, eventually, freePort } from './launcher.mjs';

const build = dirname(process.env.ORVELLE_BINARY ?? '.');

// Follows the address and its redirects: https through the test CA (NODE_EXTRA_CA_CERTS),
// then the launcher's loopback listener, up before the browser is opened: each address is
// tried once, as a browser does.
const FOLLOWER = `
const { appendFileSync } = require('node:fs');
(async () => {
  let url = process.argv[2];
  for (let hop = 0; hop < 10; hop++) {
    const answer = await fetch(url, { redirect: 'manual' });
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
    this.args = args;
  }

  async start() {
    this.work = mkdtempSync(join(tmpdir(), 'orvelle-e2e-world-'));
    this.browserLog = join(this.work, 'browser.log');
    this.openedLog = join(this.work, 'opened.log');
    this.caFile = join(this.work, 'ca.pem');
    this.modpackKeyFile = join(this.work, 'modpack-key');
    const follower = join(this.work, 'follow.cjs');
    writeFileSync(follower, FOLLOWER);
    // xdg-open returns once the browser is started, as the real one does; what it was asked
    // to open is recorded too (the panel, links).
    this.followingXdgOpen =
      `#!/bin/sh\nprintf '%s\\n' "$@" >> "${this.openedLog}"\n` +
      `case "$1" in *authorize*) node "${follower}" "$1" >/dev/null 2>&1 & ;; esac\n`;
    mkdirSync(join(this.work, 'keyring-home'));
    // Started directly (not under a shell) so that stopping the world ends the daemon itself.
    this.keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env: { ...process.env, HOME: join(this.work, 'keyring-home') },
      stdio: ['pipe', 'ignore', 'ignore'],
    });
    // The password must be written before the synchronous wait below blocks the event loop.
    await new Promise((resolve) => this.keyring.stdin.end('pw', resolve));
    execFileSync('gdbus', ['wait', '--session', '--timeout', '10', 'org.freedesktop.secrets']);
    const portFile = join(this.work, 'port');
    this.process = spawn(join(build, 'tests', 'fake-world'), ['--port-file', portFile, '--ca-file', this.caFile, '--modpack-key-file', this.modpackKeyFile, ...this.args], {
      stdio: 'ignore',
    });
    await eventually(() => existsSync(portFile) && existsSync(this.modpackKeyFile));
    this.modpackKey = readFileSync(this.modpackKeyFile, 'utf8').trim();
    this.base = `https://127.0.0.1:${readFileSync(portFile, 'utf8').trim()}`;
    this.redirectPort = await freePort();
    return this;
  }

  // Waits for both to end: the next file's keyring must not find this one still holding the
  // Secret Service name on the shared session bus (nor its stored keys).
  async stop() {
    await Promise.all([this.process, this.keyring].map(ended));
  }

  // The control route of the fake-world program.
  control(path, body = {}) {
    const payload = JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const request = httpsRequest(
        `${this.base}/__control/${path}`,
        { method: 'POST', ca: readFileSync(this.caFile), headers: { 'content-type': 'application/json', 'content-length': Buffer.byteLength(payload) } },
        (answer) => {
          let data = '';
          answer.on('data', (d) => (data += d));
          answer.on('end', () => {
            if (answer.statusCode === 200) resolve(JSON.parse(data));
            else reject(new Error(`control ${path}: ${answer.statusCode} ${data}`));
          });
        },
      );
      request.on('error', reject);
      request.end(payload);
    });
  }

  nextPlayer(player) {
    return this.control('next-player', { player });
  }

  // {method, path, status, body (a JSON value, text or a Buffer), contentType, delayMs, cutConnection, times}
  script({ body, ...rest }) {
    if (Buffer.isBuffer(body)) return this.control('script', { ...rest, bodyBase64: body.toString('base64') });
    return this.control('script', { ...rest, body: typeof body === 'string' || body === undefined ? body : JSON.stringify(body) });
  }

  // The hostile article is not listed: this one listing carries it.
  listHostileArticleOnce() {
    const article = { slug: 'article-piege', title: 'Article piégé', date: '2025-02-12T12:00:00Z', summary: null, image: null, season: null, seasonInfo: null, button: null, applications: null, views: 3 };
    return this.script({ method: 'GET', path: '/articles', status: 200, times: 1, body: { articles: [article] } });
  }

  clearScripts() {
    return this.control('clear-scripts');
  }

  landings() {
    return existsSync(this.browserLog) ? readFileSync(this.browserLog, 'utf8').split('\n').filter(Boolean) : [];
  }

  opened() {
    return existsSync(this.openedLog) ? readFileSync(this.openedLog, 'utf8').split('\n').filter(Boolean) : [];
  }

  // A launcher over this world. `root`: the folders of an earlier one (a restart);
  // `browser: false` leaves the sign-in page unanswered (for cancelling); `xdgOpen`: an
  // xdg-open stub of the test's own instead; `settings`: values written to its settings file
  // before it starts; `executable` and `attached`: see Launcher; `alone`: started with no driver.
  async launcher({ root, browser = true, xdgOpen, env = {}, settings, executable, attached = false, alone = false } = {}) {
    const launcher = new Launcher({ root, xdgOpen: xdgOpen ?? (browser ? this.followingXdgOpen : undefined), executable });
    if (settings) writeSettings(launcher, settings);
    Object.assign(launcher.env, {
      ORVELLE_API_URL: this.base,
      ORVELLE_TEST_CA_FILE: this.caFile,
      ORVELLE_TEST_MICROSOFT_URL: this.base,
      ORVELLE_TEST_XBOX_USER_URL: this.base,
      ORVELLE_TEST_XSTS_URL: this.base,
      ORVELLE_TEST_MINECRAFT_SERVICES_URL: this.base,
      ORVELLE_TEST_SITE_URL: this.base,
      ORVELLE_TEST_AVATAR_URL: `${this.base}/avatars`,
      ORVELLE_TEST_PANEL_URL: `${this.base}/panel`,
      // The world signs its modpack with a key of its own.
      ORVELLE_TEST_MODPACK_PUBLIC_KEY: this.modpackKey,
      // The pictures' 3 s limit has its own tests; here a loaded machine must not trip it.
      ORVELLE_TEST_IMAGES_DEADLINE_MS: '20000',
      MICROSOFT_REDIRECT_PORT: String(this.redirectPort),
      NODE_EXTRA_CA_CERTS: this.caFile,
      ORVELLE_E2E_BROWSER_LOG: this.browserLog,
      ...env,
    });
    if (alone) launcher.startAlone();
    else await (attached ? launcher.startAttached() : launcher.start());
    return launcher;
  }

  // Stores an account of each player (the first one active) as if signed in earlier, then
  // starts the launcher again over those folders: it opens signed in as `players[0]`.
  // With `welcome: false` the welcome dialog counts as already offered; `env` and `attached`:
  // see launcher.
  async signedIn(players, { welcome = false, root, env, attached } = {}) {
    const list = Array.isArray(players) ? players : [players];
    const first = await this.launcher({ root, env });
    const folders = first.root;
    try {
      for (const player of [...list].reverse()) {
        await this.nextPlayer(player);
        const answer = await first.invoke('login');
        if (!answer.ok) throw new Error(`login as ${player}: ${JSON.stringify(answer.err)}`);
      }
    } finally {
      await first.stop();
    }
    if (!welcome) markImportOffered(first);
    return this.launcher({ root: folders, env, attached });
  }

  // A launcher with no stored account (the sign-in screen).
  async signedOut(options = {}) {
    const launcher = await this.launcher(options);
    if (options.welcome === false) markImportOffered(launcher);
    return launcher;
  }
}

// Merges `values` into the launcher's settings file.
function writeSettings(launcher, values) {
  const folder = join(launcher.env.XDG_CONFIG_HOME, 'com.orvelle.vivero');
  mkdirSync(folder, { recursive: true });
  const file = join(folder, 'settings.json');
  const settings = existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
  writeFileSync(file, JSON.stringify({ ...settings, ...values }, null, 2));
}

async function ended(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exit = new Promise((resolve) => child.once('exit', resolve));
  child.kill();
  const force = setTimeout(() => child.kill('SIGKILL'), 5000);
  await exit;
  clearTimeout(force);
}

function markImportOffered(launcher) {
  writeSettings(launcher, { importOffered: true });
}

// Page helpers: a script that waits in the page until `test` (a function body returning a
// truthy value) holds, polled from the test.
export async function waitFor(launcher, test, ...args) {
  try {
    return await eventually(() => launcher.run(test, ...args), { tries: 200, every: 100 });
  } catch (error) {
    // Name the awaited condition: a bare "never met" does not say which step of a test failed.
    throw new Error(`${error.message} waiting for: ${test.replace(/\s+/g, ' ').slice(0, 160)}`);
  }
}

export const text = (launcher) => launcher.run('return document.body.innerText');

// Clicks the first button (or element matching `selector`) whose text or label contains `label`.
export function click(launcher, label, selector = 'button, a, [role="option"]') {
  return launcher.run(
    `const [label, selector] = arguments;
     const hit = [...document.querySelectorAll(selector)].find((e) =>
       (e.innerText || '').includes(label) || (e.getAttribute('aria-label') || '') === label || (e.title || '') === label);
     if (!hit) return false;
     hit.click();
     return true;`,
    label,
    selector,
  );
}

// True once `name` is a command of this build ("Command … not found" otherwise).
export async function hasCommand(launcher, name, args = {}) {
  const answer = await launcher.invoke(name, args);
  return !(typeof answer.err === 'string' && answer.err.includes('not found'));
}

function sourceCentre() {
  const shell = execFileSync('xdotool', ['search', '--sync', '--limit', '1', '--name', '^drag-source$', 'getwindowgeometry', '--shell'], {
    encoding: 'utf8',
  });
  const value = (name) => Number(shell.match(new RegExp(`^${name}=(\\d+)`, 'm'))[1]);
  return { x: value('X') + Math.round(value('WIDTH') / 2), y: value('Y') + Math.round(value('HEIGHT') / 2) };
}

// The X window of window `main`: the largest shown under its name (menus and other passing
// windows may carry it too).
// A window closing during the search makes xdotool fail with BadWindow: the search is tried again.
function visibleWindows() {
  for (let attempt = 1; ; attempt++) {
    try {
      return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Orvelle$'], { encoding: 'utf8' }).trim().split('\n');
    } catch (error) {
      if (attempt === 5) throw error;
      execFileSync('sleep', ['0.2']);
    }
  }
}

export function mainWindow() {
  const ids = visibleWindows();
  const area = (id) => {
    try {
      const shell = execFileSync('xdotool', ['getwindowgeometry', '--shell', id], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
      return Number(shell.match(/^WIDTH=(\d+)/m)[1]) * Number(shell.match(/^HEIGHT=(\d+)/m)[1]);
    } catch {
      return 0;
    }
  };
  return ids.map((id) => [area(id), id]).sort(([a], [b]) => b - a)[0][1];
}

// The middle of the element in the window, once it is scrolled to the middle of its area:
// where a person aims a drop.
export function middleOf(launcher, selector) {
  return launcher.run(`const e = document.querySelector(arguments[0]);
    e.scrollIntoView({ block: 'center' });
    const r = e.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`, selector);
}

// Where a point of the page (window coordinates) is on the screen: the pointer is put there
// and read back (the window's own geometry leaves out its frame's offset).
function onScreen({ x, y }) {
  const shell = execFileSync('xdotool', ['mousemove', '--window', mainWindow(), String(Math.round(x)), String(Math.round(y)), 'getmouselocation', '--shell'], { encoding: 'utf8' });
  const value = (name) => Number(shell.match(new RegExp(`^${name}=(-?\\d+)`, 'm'))[1]);
  return [value('X'), value('Y')];
}

// Drags `files` with the pointer from a drag-source window at the screen's top-left corner to
// the middle of the launcher's window, or to the point `target` of its page, as a person would.
export async function dragFilesOnto(launcher, files, target = null) {
  const source = spawn('/usr/bin/python3', [new URL('./drag_source.py', import.meta.url).pathname, ...files], {
    env: launcher.env,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  try {
    await new Promise((resolve, reject) => {
      source.stdout.once('data', resolve);
      source.once('exit', (code) => reject(new Error(`drag source ended (${code})`)));
    });
    const rect = await launcher.request('GET', `/session/${launcher.session}/window/rect`);
    const [mx, my] = target ? onScreen(target) : [Math.round(rect.x + rect.width / 2), Math.round(rect.y + rect.height / 2)];
    // Press where the source window really is (the window manager places it when it likes).
    const at = sourceCentre();
    execFileSync('xdotool', ['mousemove', String(at.x), String(at.y)]);
    await sleep(300);
    execFileSync('xdotool', ['mousedown', '1']);
    for (const [x, y] of [[at.x + 8, at.y + 8], [at.x + 20, at.y + 20], [200, 200], [mx - 140, my - 30], [mx - 20, my - 10], [mx, my]]) {
      await sleep(150);
      execFileSync('xdotool', ['mousemove', String(x), String(y)]);
    }
    // A slow launcher answers the drag's position late: hover before letting go, or the
    // release finds no accepted target and the drop is cancelled.
    for (const [x, y] of [[mx + 4, my + 2], [mx, my]]) {
      await sleep(400);
      execFileSync('xdotool', ['mousemove', String(x), String(y)]);
    }
    await sleep(400);
    const over = new Promise((resolve) => {
      source.stdout.on('data', (line) => line.toString().includes('ended') && resolve());
      source.once('exit', resolve);
    });
    execFileSync('xdotool', ['mouseup', '1']);
    // The source must live until the target has read the files from it.
    await Promise.race([over, sleep(20000)]);
  } finally {
    source.kill();
  }
}
