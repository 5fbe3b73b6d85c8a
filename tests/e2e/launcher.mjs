// Starts the real launcher under WebKitWebDriver, in a world of its own: temporary home and
// XDG folders, a stub xdg-open that records what it is asked to open, and the page driven
// through the WebDriver HTTP API.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

const binary = process.env.ORVELLE_BINARY;
const outputDir = process.env.ORVELLE_E2E_OUTPUT ?? tmpdir();

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Polls until `check` returns a truthy value; generous bound, never a measure of speed.
export async function eventually(check, { tries = 300, every = 100 } = {}) {
  let last;
  for (let i = 0; i < tries; i++) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    await sleep(every);
  }
  throw new Error(`condition never met (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
}

// Animations longer than this are part of what is shown (a countdown bar), not a change on
// its way; endless ones (spinners) likewise.
const SHORT_ANIMATION_MS = 1000;

// In the page: `boxPoints(element)`, the points that stand for an element's box as far as
// the window shows it: its middle and its four corners, a pixel inside its rounded edge; and
// `boxGrid(element)`, a grid over that box.
export const BOX_POINTS = `const boxPoints = (element) => {
    const r = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    const inset = (corner) => 1 + Math.ceil(Math.min(parseFloat(style[corner]) || 0, r.width / 2, r.height / 2) * (1 - Math.SQRT1_2));
    const left = Math.max(r.left, 0), right = Math.min(r.right, innerWidth), top = Math.max(r.top, 0), bottom = Math.min(r.bottom, innerHeight);
    const tl = inset('borderTopLeftRadius'), tr = inset('borderTopRightRadius'), bl = inset('borderBottomLeftRadius'), br = inset('borderBottomRightRadius');
    return [['middle', (left + right) / 2, (top + bottom) / 2], ['top left', left + tl, top + tl], ['top right', right - tr, top + tr],
      ['bottom left', left + bl, bottom - bl], ['bottom right', right - br, bottom - br]];
  };
  // Its box as a grid of n × n cells, corners included: what a small notification could cover.
  const boxGrid = (element, n = 4) => {
    const [, [, x0, y0], , , [, x1, y1]] = boxPoints(element);
    return Array.from({ length: (n + 1) ** 2 }, (_, k) => ['grid ' + (k % (n + 1)) + ',' + Math.floor(k / (n + 1)),
      x0 + ((x1 - x0) * (k % (n + 1))) / n, y0 + ((y1 - y0) * Math.floor(k / (n + 1))) / n]);
  };`;

// In the page: true once a match of the subject is seen and the page is still, else what is
// awaited.
const SETTLED = `const [selector, text, shortMs, whole] = arguments;
  ${BOX_POINTS}
  await document.fonts.ready;
  const inSight = (r) => r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight && r.width > 0 && r.height > 0;
  const pictures = [...document.images].filter((img) => inSight(img.getBoundingClientRect()));
  const loading = pictures.find((img) => !img.complete);
  if (loading) return 'picture loading: ' + loading.src;
  // Only what is drawn: a hidden picture may be one refused for what decoding it would cost.
  await Promise.all(pictures.filter((img) => img.naturalWidth > 0 && getComputedStyle(img).visibility === 'visible').map((img) => img.decode().catch(() => {})));
  for (let round = 0; round < 5; round++) {
    const moving = document.getAnimations().filter((a) => {
      const timing = a.effect?.getComputedTiming();
      return ['running', 'pending'].includes(a.playState) && timing && Number.isFinite(timing.endTime) && timing.activeDuration <= shortMs;
    });
    if (!moving.length) break;
    await Promise.all(moving.map((a) => a.finished.catch(() => {})));
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  // Why this element is not seen, or null when it is.
  const unseen = (subject) => {
    const r = subject.getBoundingClientRect();
    if (!inSight(r)) return 'outside the window: ' + JSON.stringify(r);
    let opacity = 1;
    for (let e = subject; e; e = e.parentElement) opacity *= Number(getComputedStyle(e).opacity);
    if (getComputedStyle(subject).visibility !== 'visible' || opacity < 0.5) return 'hidden (opacity ' + opacity + ')';
    if (whole && (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight)) return 'cut by the window: ' + JSON.stringify(r);
    for (const [at, x, y] of whole ? boxGrid(subject) : boxPoints(subject).slice(0, 1)) {
      const hit = document.elementFromPoint(x, y);
      if (hit && (subject.contains(hit) || hit.contains(subject))) continue;
      return 'covered at its ' + at + ' by ' + (hit ? hit.tagName + '.' + [...hit.classList].join('.') + ' ' + (hit.textContent ?? '').trim().slice(0, 40) : 'nothing');
    }
    return null;
  };
  const reasons = [...document.querySelectorAll(selector)].filter((e) => text === null || e.textContent.includes(text)).map(unseen);
  if (!reasons.length) return 'not in the page';
  return reasons.includes(null) || reasons.join('; ');`;

export class Launcher {
  // `root`: the folders of an earlier launcher (a restart); `xdgOpen`: the stub's script,
  // by default one that records what it is asked to open; `executable`: another copy of
  // the launcher than the build's (an installed AppDir's).
  constructor({ root, xdgOpen, executable } = {}) {
    this.binary = executable ?? binary;
    this.root = root ?? mkdtempSync(join(tmpdir(), 'orvelle-e2e-'));
    const bin = join(this.root, 'bin');
    mkdirSync(bin, { recursive: true });
    this.openedFile = join(this.root, 'opened.txt');
    writeFileSync(join(bin, 'xdg-open'), xdgOpen ?? '#!/bin/sh\nprintf \'%s\\n\' "$@" >> "$ORVELLE_E2E_OPENED"\n');
    chmodSync(join(bin, 'xdg-open'), 0o755);
    this.env = {
      ...process.env,
      HOME: join(this.root, 'home'),
      XDG_CONFIG_HOME: join(this.root, 'config'),
      XDG_DATA_HOME: join(this.root, 'data'),
      XDG_CACHE_HOME: join(this.root, 'cache'),
      PATH: `${bin}:${process.env.PATH}`,
      MICROSOFT_CLIENT_ID: 'e2e-client',
      ORVELLE_API_URL: 'https://127.0.0.1:9',
      ORVELLE_E2E_OPENED: this.openedFile,
      NO_AT_BRIDGE: '1',
      GDK_BACKEND: 'x11',
      ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=0',
    };
    for (const dir of ['HOME', 'XDG_CONFIG_HOME', 'XDG_DATA_HOME', 'XDG_CACHE_HOME']) mkdirSync(this.env[dir], { recursive: true });
    this.dataDir = join(this.env.XDG_DATA_HOME, 'com.orvelle.vivero');
  }

  async start() {
    this.port = await freePort();
    this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.log = '';
    this.driver.stdout.on('data', (d) => (this.log += d));
    this.driver.stderr.on('data', (d) => (this.log += d));
    await eventually(async () => (await fetch(`http://127.0.0.1:${this.port}/status`)).ok);
    const session = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: this.binary, args: ['--automation'] } } },
    });
    this.session = session.sessionId;
    await eventually(() => this.run('return document.readyState === "complete" && !!window.orvelle'));
  }

  // Started by the test rather than by the driver, with its inspector server at a known
  // address that a restart (an exec with the same environment) keeps: the driver attaches
  // to it, and attaches again after the launcher restarted itself.
  async startAttached() {
    this.inspector = `127.0.0.1:${await freePort()}`;
    this.env.WEBKIT_INSPECTOR_SERVER = this.inspector;
    this.startAlone(['--automation']);
    await this.attach();
  }

  // Started as a player starts it, with no driver: the test sees its window and its output.
  startAlone(args = []) {
    this.log = '';
    this.process = spawn(this.binary, args, { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.process.stdout.on('data', (d) => (this.log += d));
    this.process.stderr.on('data', (d) => (this.log += d));
  }

  async attach() {
    this.driver?.kill();
    this.session = undefined;
    this.port = await freePort();
    this.driver = spawn('WebKitWebDriver', [`--port=${this.port}`], { env: this.env, stdio: 'ignore' });
    await eventually(async () => (await fetch(`http://127.0.0.1:${this.port}/status`)).ok);
    const session = await eventually(() =>
      this.request('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { targetAddress: this.inspector } } },
      }),
    );
    this.session = session.sessionId;
    await eventually(() => this.run('return document.readyState === "complete" && !!window.orvelle'));
  }

  async request(method, path, body) {
    const response = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  // Runs a script in the page; a returned promise is awaited.
  run(script, ...args) {
    return this.request('POST', `/session/${this.session}/execute/sync`, { script, args });
  }

  // Gives the window's page this size, and waits until the page has it.
  async resize(width, height) {
    await this.request('POST', `/session/${this.session}/window/rect`, { width, height });
    await eventually(async () => (await this.run('return innerWidth === arguments[0] && innerHeight === arguments[1]', width, height)) === true);
  }

  // A command called exactly as the interface calls it: {ok} or {err} with the raw rejection.
  invoke(name, args) {
    return this.run(
      'return window.orvelle.invoke(arguments[0], arguments[1]).then((ok) => ({ ok }), (err) => ({ err }));',
      name,
      args ?? {},
    );
  }

  opened() {
    return existsSync(this.openedFile) ? readFileSync(this.openedFile, 'utf8').split('\n').filter(Boolean) : [];
  }

  // Saves a picture of the window named `name` once its subject is on screen and settled:
  // `subject` is a selector, or {selector, text, whole} for the matches holding that text. One
  // match must be laid out inside the window and topmost at the middle of its visible part
  // (with `whole`, all of it inside the window and topmost all over); fonts loaded,
  // the pictures in sight decoded and short animations ended. A subject that never shows
  // fails the test, leaving `${name}-failed` (what was shown instead) and no `name`; a picture
  // of the other kind left by an earlier run goes.
  async screenshotOf(name, subject, { tries = 150 } = {}) {
    const { selector, text = null, whole = false } = typeof subject === 'string' ? { selector: subject } : subject;
    let last;
    try {
      await eventually(async () => (last = await this.run(SETTLED, selector, text, SHORT_ANIMATION_MS, whole)) === true, { tries });
    } catch {
      rmSync(join(outputDir, `${name}.png`), { force: true });
      await this.screenshotOfFailure(name);
      throw new Error(`screenshot ${name}: ${selector}${text === null ? '' : ` holding "${text}"`} never showed (${JSON.stringify(last)})`);
    }
    await this.#save(name);
    rmSync(join(outputDir, `${name}-failed.png`), { force: true });
  }

  // The window as a test left it when it failed, for the reader; this picture's own failure
  // must not hide the test's.
  async screenshotOfFailure(name) {
    await this.#save(`${name}-failed`).catch((error) => console.error(`screenshot ${name}-failed: ${error.message}`));
  }

  async #save(name) {
    const png = await this.request('GET', `/session/${this.session}/screenshot`);
    writeFileSync(join(outputDir, `${name}.png`), Buffer.from(png, 'base64'));
  }

  async stop() {
    if (this.session) await this.request('DELETE', `/session/${this.session}`).catch(() => {});
    this.driver?.kill();
    this.process?.kill();
  }
}

// Runs `body` with `launcher`, then stops it. A failure leaves the end of the launcher's output
// and a picture of the window, `${name}-failed`.
export async function within(launcher, name, body) {
  try {
    await body();
  } catch (error) {
    console.error(launcher.log?.slice(-4000));
    await launcher.screenshotOfFailure(name);
    throw error;
  } finally {
    await launcher.stop();
  }
}
