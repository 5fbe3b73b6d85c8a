// The frame as a person sees it over the page: a notification never stands over a dialog's
// buttons, and Ctrl+A selects the page's text, not the sidebar nor the buttons (read from the
// window's own pictures, before and after).
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { BOX_POINTS, within } from './launcher.mjs';
import { decodePng } from './png.mjs';
import { World, click, waitFor } from './world.mjs';

let world;
before(async () => {
  world = await new World().start();
});
after(() => world?.stop());

// In the page, once a notification shows and nothing moves: each button of the open dialog,
// scrolled into view by the dialog's backdrop as a person would, and what stands over it.
const DIALOG_BUTTONS_UNDER_NOTICES = `${BOX_POINTS}
  const notices = [...document.querySelectorAll('[role=group][aria-label=Notifications] > *')].filter((n) => Number(getComputedStyle(n).opacity) > 0.5);
  const dialog = document.querySelector('[role=dialog]');
  if (!notices.length || !dialog) return false;
  if (document.getAnimations().some((a) => ['running', 'pending'].includes(a.playState) && Number.isFinite(a.effect?.getComputedTiming().endTime) && a.effect.getComputedTiming().activeDuration <= 1000)) return false;
  const covered = [];
  for (const button of dialog.querySelectorAll('button')) {
    button.scrollIntoView({ block: 'nearest' });
    for (const [at, x, y] of boxGrid(button)) {
      const hit = document.elementFromPoint(x, y);
      if (hit && (button.contains(hit) || hit.contains(button))) continue;
      covered.push(button.innerText.trim() + ' at its ' + at + ' under ' + (hit?.closest('[role=group]')?.getAttribute('aria-label') ?? hit?.tagName ?? 'nothing'));
      break;
    }
  }
  return { notices: notices.length, covered };`;

test('a notification never stands over the welcome dialog\'s buttons', async () => {
  for (const [width, height] of [[1100, 700], [900, 560]]) {
    const launcher = await world.signedOut();
    // Another launcher's settings to take over: the dialog offers it, as tall as most players see it.
    const game = join(launcher.env.HOME, '.minecraft');
    mkdirSync(game, { recursive: true });
    writeFileSync(join(game, 'options.txt'), 'version:3955\nfov:0.25\n');
    await within(launcher, `welcome-notice-${width}`, async () => {
      await launcher.resize(width, height);
      // The host's sign-in load ends in a notification of the modpack's state.
      await world.nextPlayer('host');
      await click(launcher, 'Se connecter avec Microsoft');
      await waitFor(launcher, 'return document.querySelector("[data-testid=import-panel] button")?.innerText.includes("Reprendre")');
      const seen = await waitFor(launcher, DIALOG_BUTTONS_UNDER_NOTICES);
      await launcher.screenshotOf(`welcome-notice-${width}`, { selector: '[role=dialog] button', text: "C'est parti !", whole: true });
      assert.deepEqual(seen.covered, []);
    });
  }
});

// In the page, once nothing moves: where the open dialog stands, and its last button (its
// actions' last) when the window does not show it whole or something stands over it.
const DIALOG_PLACE = `${BOX_POINTS}
  const dialog = [...document.querySelectorAll('[role=dialog]')].at(-1);
  if (!dialog) return false;
  if (document.getAnimations().some((a) => ['running', 'pending'].includes(a.playState) && Number.isFinite(a.effect?.getComputedTiming().endTime) && a.effect.getComputedTiming().activeDuration <= 1000)) return false;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const r = dialog.getBoundingClientRect();
  const last = [...dialog.querySelectorAll('button')].at(-1);
  const b = last.getBoundingClientRect();
  let hidden = null;
  if (b.top < 0 || b.left < 0 || b.bottom > innerHeight || b.right > innerWidth) hidden = 'outside the window: ' + JSON.stringify(b);
  else for (const [at, x, y] of boxPoints(last)) {
    const hit = document.elementFromPoint(x, y);
    if (hit && (last.contains(hit) || hit.contains(last))) continue;
    hidden = 'covered at its ' + at + ' by ' + (hit?.closest('[role=group]')?.getAttribute('aria-label') ?? hit?.tagName ?? 'nothing');
    break;
  }
  const notices = [...document.querySelectorAll('[role=group][aria-label=Notifications] > *')].filter((n) => Number(getComputedStyle(n).opacity) > 0.5).length;
  return { place: [Math.round(r.left), Math.round(r.top), Math.round(r.right), Math.round(r.bottom)], last: last.innerText.trim(), hidden, notices };`;

test('a dialog stays where it is while notices come and go, its last button in the window', async (t) => {
  const launcher = await world.signedIn('staff');
  await within(launcher, 'dialog-still', async () => {
    for (const [width, height] of [[900, 560], [1100, 700], [1280, 800]]) {
      await t.test(`${width} × ${height}`, async () => {
        await launcher.resize(width, height);
        assert.ok(await click(launcher, 'Administration', 'nav button'));
        await waitFor(launcher, 'const b = [...document.querySelectorAll("[data-mod=continuity] button")].find((x) => x.textContent.includes("Configurer")); b?.click(); return !!b;');
        await waitFor(launcher, 'return !!document.querySelector("[role=dialog] input")');
        const seen = [await waitFor(launcher, DIALOG_PLACE)];
        // A notice arrives, as the core announces mods taken out of the player's own: long
        // enough for two lines.
        await launcher.run(`window.__orvelleEmit('personal-mods-removed', ['Sodium', 'Iris Shaders', 'Lithium', 'Entity Culling', 'Mod Menu'])`);
        seen.push(await waitFor(launcher, `return [...document.querySelectorAll('[role=group][aria-label=Notifications] > *')]
          .some((n) => n.textContent.includes('Entity Culling') && Number(getComputedStyle(n).opacity) === 1) && (async () => { ${DIALOG_PLACE} })()`));
        await launcher.screenshotOf(`dialog-still-notice-${width}`, { selector: '[role=dialog] button', text: seen[0].last, whole: true });
        // Every notice closed by its own button.
        await launcher.run('document.querySelectorAll("[role=group][aria-label=Notifications] button[aria-label=Fermer]").forEach((b) => b.click())');
        seen.push(await waitFor(launcher, `return !document.querySelector('[role=group][aria-label=Notifications] > *') && (async () => { ${DIALOG_PLACE} })()`));
        assert.ok(seen[1].notices > 0);
        assert.deepEqual(seen.map((s) => s.place), [seen[0].place, seen[0].place, seen[0].place], 'the dialog moved');
        assert.deepEqual(seen.map((s) => [s.last, s.hidden]), seen.map(() => ['Fermer', null]));
        assert.ok(await click(launcher, 'Fermer', '[role=dialog] button'));
        await waitFor(launcher, 'return !document.querySelector("[role=dialog]")');
      });
    }
  });
});

// In the page: the window's box of each element of `selector` that shows in the window.
const BOXES = `return [...document.querySelectorAll(arguments[0])].map((e) => e.getBoundingClientRect())
  .filter((r) => r.width > 0 && r.height > 0 && r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight)
  .map((r) => ({ left: Math.max(0, Math.ceil(r.left)), top: Math.max(0, Math.ceil(r.top)), right: Math.min(innerWidth, Math.floor(r.right)) - 1, bottom: Math.min(innerHeight, Math.floor(r.bottom)) - 1 }));`;

async function windowPicture(l) {
  return decodePng(Buffer.from(await l.request('GET', `/session/${l.session}/screenshot`), 'base64'));
}

function changedPixels(a, b, box) {
  let changed = 0;
  for (let y = box.top; y <= box.bottom; y++)
    for (let x = box.left; x <= box.right; x++) {
      const [p, q] = [a.at(x, y), b.at(x, y)];
      if (Math.abs(p[0] - q[0]) + Math.abs(p[1] - q[1]) + Math.abs(p[2] - q[2]) > 48) changed++;
    }
  return changed;
}

test('Ctrl+A selects the page\'s text, never the sidebar nor a button', async () => {
  const launcher = await world.signedIn('host');
  await within(launcher, 'select-all', async () => {
    await launcher.resize(1100, 700);
    await waitFor(launcher, 'return !!document.querySelector(".feed-hero h1") && !!document.querySelector("[data-testid=account-name]")');
    await launcher.run('document.activeElement?.blur(); getSelection().removeAllRanges()');
    await launcher.screenshotOf('select-all-before', '.feed-hero h1');
    // Where notifications stand around each picture: one coming or going meanwhile is not the
    // selection.
    const noticeBoxes = () => launcher.run(BOXES, '[role=group][aria-label=Notifications] > *');
    const notices = await noticeBoxes();
    const before = await windowPicture(launcher);
    notices.push(...(await noticeBoxes()));
    await launcher.request('POST', `/session/${launcher.session}/actions`, {
      actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'a' }, { type: 'keyUp', value: 'a' }, { type: 'keyUp', value: '\uE009' }] }],
    });
    await waitFor(launcher, 'return getSelection().rangeCount > 0 && !getSelection().isCollapsed');
    await launcher.screenshotOf('select-all', '.feed-hero h1');
    const after = await windowPicture(launcher);
    notices.push(...(await noticeBoxes()));
    const apart = (a, b) => a.right < b.left || b.right < a.left || a.bottom < b.top || b.bottom < a.top;
    const clear = async (selector) => (await launcher.run(BOXES, selector)).filter((b) => notices.every((n) => apart(b, n)));
    const [title] = await launcher.run(BOXES, '.feed-hero h1');
    assert.ok(changedPixels(before, after, title) > 0, 'the banner\'s title was not drawn selected');
    const frame = await clear('aside:has(nav[aria-label=Navigation]), [data-testid=update-card]');
    const buttons = await clear('main button');
    assert.ok(frame.length > 0, 'neither the sidebar nor the update card in sight');
    assert.ok(buttons.length > 0, 'no button of the page in sight');
    assert.deepEqual(frame.map((b) => changedPixels(before, after, b)).filter((n) => n > 0), [], 'the sidebar or the update card was drawn selected');
    assert.deepEqual(buttons.map((b) => changedPixels(before, after, b)).filter((n) => n > 0), [], 'a button was drawn selected');
  });
});
