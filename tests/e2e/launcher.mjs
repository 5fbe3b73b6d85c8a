// Starts the real launcher under WebKitWebDriver, in a world of its own: temporary home and
// XDG folders, a stub xdg-open that records what it is asked to open, and the page driven
// through the WebDriver HTTP API.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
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
    this.log = '';
    this.process = spawn(this.binary, ['--automation'], { env: this.env, stdio: ['ignore', 'pipe', 'pipe'] });
    this.process.stdout.on('data', (d) => (this.log += d));
    this.process.stderr.on('data', (d) => (this.log += d));
    await this.attach();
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

  async screenshot(name) {
    try {
      const png = await this.request('GET', `/session/${this.session}/screenshot`);
      writeFileSync(join(outputDir, `${name}.png`), Buffer.from(png, 'base64'));
    } catch (error) {
      console.error(`screenshot: ${error.message}`);
    }
  }

  async stop() {
    if (this.session) await this.request('DELETE', `/session/${this.session}`).catch(() => {});
    this.driver?.kill();
    this.process?.kill();
  }
}
