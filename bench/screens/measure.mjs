// The get_settings round trip from the page while an install streams game-progress events
// and the logs view holds 4,000 records; then the logs view's frame rate while it follows
// the end of a stream of lines, after 4,000 and after 40,000 records, beside the floor's (the
// list-floor tool, run before the launcher starts and after it stops). Goals: median ≤ 2 ms,
// p99 ≤ 10 ms, 60 frames per second.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { World, waitFor } from '../../tests/e2e/world.mjs';

const CALLS = 1000;
const RECORDS = 4000;
const FOLLOW_MS = 5000;
const PROFILE = { uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice' };

function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
}
const ms = (x) => `${x.toFixed(2)} ms`;
const figures = (name, { times, total }) =>
  console.log(`${name}, ${times.length} calls: mean ${ms(total / times.length)}, median ${ms(quantile(times, 0.5))}, ` +
    `p99 ${ms(quantile(times, 0.99))}, max ${ms(Math.max(...times))} (goals: median ≤ 2 ms, p99 ≤ 10 ms; per-call figures at the page clock's resolution)`);

// The floor's frames per second over the same time as the logs view's.
const floorFps = () => Number(execFileSync(join(process.env.ORVELLE_BENCH_TOOLS, 'list-floor'), [String(FOLLOW_MS)], { encoding: 'utf8' }).trim());

const floor = [floorFps()];
const world = await new World().start();
const root = mkdtempSync(join(tmpdir(), 'orvelle-bench-'));
mkdirSync(join(root, 'config', 'com.orvelle.vivero'), { recursive: true });
writeFileSync(join(root, 'config', 'com.orvelle.vivero', 'settings.json'), JSON.stringify({ ramMinMb: 256, ramMaxMb: 512 }));
const launcher = await world.signedIn('host', {
  root,
  env: {
    ORVELLE_TEST_MOJANG_MANIFEST_URL: world.base,
    ORVELLE_TEST_MOJANG_META_URL: world.base,
    ORVELLE_TEST_FABRIC_META_URL: world.base,
    ORVELLE_TEST_ASSETS_URL: `${world.base}/assets`,
  },
});
try {
  await waitFor(launcher, 'return !!document.querySelector("nav")');
  // The install and the calls run inside one script each: longer than the driver's 30 s default.
  await launcher.request('POST', `/session/${launcher.session}/timeouts`, { script: 600000 });
  await launcher.run(`[...document.querySelectorAll('nav button')].find((b) => b.textContent.includes('Logs')).click()`);
  const fill = async (count) => {
    await launcher.run(`for (let i = 0; i < arguments[0]; i++)
        window.__orvelleEmit('game-log', { at: Date.now(), source: i % 2 ? 'jeu' : 'launcher', text: '[Render thread/INFO]: ligne ' + i });`, count);
    await waitFor(launcher, `return [...document.querySelectorAll(".log-row")].some((r) => r.textContent.trim().endsWith('ligne ${count - 1}'))`);
  };
  await fill(RECORDS);

  // While the real install runs: the core streams its progress and log lines.
  const during = await launcher.run(`
    let progress = 0;
    const stop = window.orvelle.listen('game-progress', () => progress++);
    let done = false;
    const install = window.orvelle.invoke('install_game', { profile: arguments[0] }).finally(() => (done = true));
    const times = [];
    const start = performance.now();
    while (!done || times.length < 20) {
      const t = performance.now();
      await window.orvelle.invoke('get_settings', {});
      times.push(performance.now() - t);
      if (done && times.length >= 20) break;
    }
    const total = performance.now() - start;
    await install.catch(() => {});
    stop();
    return { times, total, progress };`, PROFILE);
  figures(`get_settings during the install (${during.progress} game-progress events)`, during);

  // A steady stream as the page sees it: a progress event and a log line every frame.
  const steady = await launcher.run(`
    let n = 0;
    const timer = setInterval(() => {
      window.__orvelleEmit('game-progress', { label: 'Téléchargement des fichiers', percent: (n % 100) });
      window.__orvelleEmit('game-log', { at: Date.now(), source: 'launcher', text: 'Téléchargement ' + n++ });
    }, 16);
    const times = [];
    await window.orvelle.invoke('get_settings', {});
    const start = performance.now();
    for (let i = 0; i < arguments[0]; i++) {
      const t = performance.now();
      await window.orvelle.invoke('get_settings', {});
      times.push(performance.now() - t);
    }
    const total = performance.now() - start;
    clearInterval(timer);
    return { times, total };`, CALLS);
  figures('get_settings under a steady stream (a progress event and a log line every 16 ms)', steady);

  const follow = () => launcher.run(`
    const list = document.querySelector('.log-list');
    let n = 0, frames = 0, worst = 0, last = performance.now(), atEnd = 0, checks = 0;
    const end = last + arguments[0];
    await new Promise((resolve) => {
      const frame = (now) => {
        frames++;
        worst = Math.max(worst, now - last);
        last = now;
        window.__orvelleEmit('game-log', { at: Date.now(), source: 'jeu', text: '[Render thread/INFO]: suite ' + n++ });
        checks++;
        if (list.scrollHeight - list.scrollTop - list.clientHeight <= 24 + 40) atEnd++;
        now < end ? requestAnimationFrame(frame) : resolve();
      };
      requestAnimationFrame(frame);
    });
    return { fps: frames / (arguments[0] / 1000), worst, atEnd: atEnd / checks, rows: document.querySelectorAll('.log-row').length };`, FOLLOW_MS);
  for (const records of [RECORDS, 10 * RECORDS]) {
    if (records > RECORDS) await fill(records);
    const frames = await follow();
    console.log(`logs view following the end with a new line every frame after ${records} records, ${FOLLOW_MS / 1000} s: ${frames.fps.toFixed(1)} frames per second ` +
      `(goal 60), longest frame ${ms(frames.worst)}, at the end in ${(frames.atEnd * 100).toFixed(0)} % of frames, ${frames.rows} rows in the page`);
  }
} finally {
  await launcher.stop();
  world.stop();
}
floor.push(floorFps());
console.log(`floor: a static page adding a row to a list of the same size and scrolling to its end every frame, ${FOLLOW_MS / 1000} s: ` +
  `${floor.map((fps) => fps.toFixed(1)).join(' and ')} frames per second (before the launcher started and after it stopped)`);
