// The launcher as a player gets it: its page from the embedded files, commands and events
// through the bridge, the window, deep links and links opened in the browser.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, describe, test } from 'node:test';
import { Launcher, eventually } from './launcher.mjs';
import { dragFilesOnto } from './world.mjs';

const launcher = new Launcher();

before(async () => {
  // The tail of an earlier game's output: get_game_logs reads it back into the log.
  mkdirSync(join(launcher.dataDir, 'game', 'logs'), { recursive: true });
  writeFileSync(join(launcher.dataDir, 'game', 'logs', 'launcher.log'), 'ligne du jeu 1\nligne du jeu 2\n');
  await launcher.start();
});

after(async () => {
  await launcher.stop();
});

describe('page', () => {
  test('is served from the app scheme, with module scripts and a lazily loaded chunk', async () => {
    assert.equal(await launcher.run('return location.href'), 'ov://localhost/');
    const scripts = await launcher.run(
      'return [...document.querySelectorAll("script[type=module]")].map((s) => s.src)');
    assert.ok(scripts.length > 0 && scripts.every((src) => src.startsWith('ov://localhost/assets/')), scripts);
    const version = await eventually(() => launcher.run(
      'return document.querySelector("[data-testid=version]")?.textContent'));
    assert.equal(version, 'Orvelle Launcher · 1.12.3');
    await launcher.screenshotOf('shell', '[data-testid=version]');
    // The article editor is not in the entry script: it is a chunk imported on first use.
    const entry = await launcher.run('return fetch(arguments[0]).then((r) => r.text())', scripts[0]);
    assert.match(entry, /import\("\.\/ArticleEditor-[^"]+\.js"\)/);
    assert.equal(await launcher.run('return document.querySelector("h1 img").alt'), 'Orvelle');
  });

  test('is set in Titillium Web, loaded from the embedded fonts', async () => {
    const family = await launcher.run('return getComputedStyle(document.body).fontFamily');
    assert.match(family, /^"?Titillium Web"?,/);
    const loaded = await launcher.run(`
      await document.fonts.ready;
      return [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Titillium Web' && f.status === 'loaded').length;`);
    assert.ok(loaded > 0);
  });

  test('files come with their content types, anything else is 404', async () => {
    const answers = await launcher.run(`
      const probe = async (path) => { const r = await fetch(path); return [path, r.status, r.headers.get('content-type')]; };
      const css = [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => new URL(l.href).pathname);
      return Promise.all(['/', '/index.html', ...css, '/assets/nope.js', '/../etc/passwd', '/index.html/x'].map(probe));`);
    const byPath = Object.fromEntries(answers.map(([path, status, type]) => [path, { status, type }]));
    assert.deepEqual(byPath['/'], { status: 200, type: 'text/html; charset=utf-8' });
    assert.deepEqual(byPath['/index.html'], { status: 200, type: 'text/html; charset=utf-8' });
    const css = answers.find(([path]) => path.endsWith('.css'));
    assert.deepEqual(css.slice(1), [200, 'text/css; charset=utf-8']);
    for (const path of ['/assets/nope.js', '/index.html/x']) assert.equal(byPath[path].status, 404, path);
  });
});

describe('commands', () => {
  test('get_settings answers the fifteen settings', async () => {
    const keys = await launcher.run('return window.orvelle.invoke("get_settings").then((s) => Object.keys(s))');
    assert.deepEqual(keys, [
      'ramMinMb', 'ramMaxMb', 'jvmArgs', 'javaPath', 'fullscreen', 'windowWidth', 'windowHeight', 'autoConnect',
      'minimizeWhilePlaying', 'openLogsOnLaunch', 'gameDir', 'betaChannel', 'staffRank', 'personalModsEnabled',
      'importOffered']);
    const { ok } = await launcher.invoke('get_settings');
    assert.equal(ok.ramMaxMb, 4096);
  });

  test('rejections come through raw: the shell refusal as text, a command error as an object', async () => {
    assert.deepEqual(await launcher.invoke('no_such'), { err: 'Command no_such not found' });
    assert.deepEqual(await launcher.invoke('open_external', { url: 'mailto:x' }), {
      err: { kind: 'invalid_session', message: 'La session locale est invalide.' },
    });
    assert.deepEqual(await launcher.invoke('open_external', { url: 3 }), {
      err: 'invalid args `url` for command `open_external`: invalid type: an integer, expected a string',
    });
    assert.deepEqual(launcher.opened(), []);
  });

  test('open_external hands the exact address to xdg-open', async () => {
    const url = 'https://example.org/x?a=1&b=$(touch nope) c';
    assert.deepEqual(await launcher.invoke('open_external', { url }), { ok: null });
    assert.deepEqual(launcher.opened(), [url]);
  });

  test('log lines written off the main thread arrive as game-log, before the answer', async () => {
    const { events, answer } = await launcher.run(`
      // The page read the log at its start: emptied, the log is read back from the file.
      await window.orvelle.invoke('clear_game_logs', {});
      const events = [];
      const stop = window.orvelle.listen('game-log', (entry) => events.push(entry));
      const answer = await window.orvelle.invoke('get_game_logs', {});
      stop();
      return { events, answer };`);
    const texts = events.map((e) => `${e.source}:${e.text}`);
    assert.deepEqual(texts, [
      "launcher:Fin du dernier lancement de Minecraft (avant l'ouverture du launcher) :",
      'jeu:ligne du jeu 1',
      'jeu:ligne du jeu 2',
    ]);
    assert.deepEqual(events, answer);
  });

  test('a message without the page token gets no answer', async () => {
    const settled = await launcher.run(`
      let settled = false;
      window.webkit.messageHandlers.orvelle.postMessage({ name: 'get_settings', args: {} })
        .then(() => { settled = true; }, () => { settled = true; });
      // Answers come back in order: once a later call has its answer, the forged one would have had its own.
      await window.orvelle.invoke('get_settings', {});
      await new Promise((r) => setTimeout(r, 0));
      return settled;`);
    assert.equal(settled, false);
  });
});

describe('window', () => {
  test('the page cannot navigate the window or a frame away, nor open another window', async () => {
    // Other origins of the app's own scheme: refused without any network in play.
    await launcher.run(`
      window.open('ov://elsewhere/', '_blank');
      const frame = document.createElement('iframe'); frame.id = 'probe'; frame.src = 'ov://elsewhere/index.html';
      document.body.append(frame);
      const a = document.createElement('a'); a.href = 'file:///etc/hostname'; document.body.append(a); a.click();
      location.href = 'ov://elsewhere/';`);
    await launcher.invoke('get_settings');
    assert.equal(await launcher.run('return location.href'), 'ov://localhost/');
    // A frame that had left would be of another origin, and its address unreadable.
    assert.equal(await launcher.run('return document.getElementById("probe").contentWindow.location.href'),
      'about:blank');
    const handles = await launcher.request('GET', `/session/${launcher.session}/window/handles`);
    assert.equal(handles.length, 1);
    await launcher.run('document.getElementById("probe").remove()');
  });

  test('files dropped on the window reach the page with their local paths', async () => {
    await launcher.run(`
      window.drops = [];
      for (const type of ['enter', 'over', 'drop', 'leave'])
        window.orvelle.listen('shell://drag-' + type, (payload) => window.drops.push([type, payload]));
      document.addEventListener('dragover', (e) => e.preventDefault());
      document.addEventListener('drop', (e) => e.preventDefault());`);
    const files = [join(launcher.root, 'a.jar'), join(launcher.root, 'b c é.jar')];
    for (const file of files) writeFileSync(file, 'jar');
    await dragFilesOnto(launcher, files);
    const drops = await eventually(async () => {
      const seen = await launcher.run('return window.drops');
      return seen.some(([type]) => type === 'drop') && seen;
    });
    const types = drops.map(([type]) => type);
    assert.equal(types[0], 'enter');
    assert.equal(types.at(-1), 'drop');
    assert.ok(types.slice(1, -1).every((type) => type === 'over'), types.join(' '));
    assert.deepEqual(drops[0][1].paths, files);
    assert.deepEqual(drops.at(-1)[1].paths, files);
    assert.equal(typeof drops.at(-1)[1].position.x, 'number');
    assert.equal(await launcher.run('return location.href'), 'ov://localhost/');
  });

  test('a second start with a link brings the minimised window back, and exits', async () => {
    await launcher.request('POST', `/session/${launcher.session}/window/minimize`, {});
    await eventually(async () => (await launcher.run('return document.visibilityState')) === 'hidden');
    const second = spawn(process.env.ORVELLE_BINARY, ['orvelle://x'], { env: launcher.env, stdio: 'ignore' });
    const status = await new Promise((resolve) => second.on('exit', resolve));
    assert.equal(status, 0);
    await eventually(async () => (await launcher.run('return document.visibilityState')) === 'visible');
    await eventually(() => launcher.run('return document.hasFocus()'));
  });

  test('is named Orvelle and carries the window class of its desktop entry', async () => {
    const entry = readFileSync(new URL('../../packaging/com.orvelle.vivero.desktop', import.meta.url), 'utf8');
    const wmClass = entry.match(/^StartupWMClass=(.*)$/m)[1];
    const props = execFileSync('xprop', ['-name', 'Orvelle', 'WM_CLASS', '_NET_WM_NAME']).toString();
    // WM_CLASS is the pair (instance, class); the desktop matches its entry on either.
    const [instance, klass] = [...props.matchAll(/WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"/g)][0].slice(1);
    assert.ok([instance, klass].includes(wmClass), props);
    assert.match(props, /_NET_WM_NAME\(UTF8_STRING\) = "Orvelle"/);
  });

  test('opens at 1100 × 700, centred, and cannot be made smaller than 900 × 560', async () => {
    const size = () => launcher.run('return [window.innerWidth, window.innerHeight]');
    await eventually(async () => (await launcher.run('return document.visibilityState')) === 'visible');
    assert.deepEqual(await size(), [1100, 700]);
    const [x, screenWidth, outerWidth] = await launcher.run('return [window.screenX, screen.width, window.outerWidth]');
    assert.ok(Math.abs(x - (screenWidth - outerWidth) / 2) <= 2, `${x} ${screenWidth} ${outerWidth}`);
    await launcher.request('POST', `/session/${launcher.session}/window/rect`, { width: 400, height: 300 });
    await eventually(async () => (await size())[0] !== 1100);
    const [width, height] = await size();
    assert.ok(width >= 900 && height >= 560, `${width} × ${height}`);
  });
});
