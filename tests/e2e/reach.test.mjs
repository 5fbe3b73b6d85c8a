// Nothing floating hides a control: on every screen and dialog at 1100 × 700, with the update
// card showing (the fake world offers an update), every enabled control, once scrolled into
// view by its own scrolling area as a person would, is the topmost element at its middle and
// its four corners by the browser's own hit test; and wherever that area is scrolled, nothing
// floating but the update card stands over any of them (a toolbar over a side panel would).
// Notifications may stand in front: they are brief and closable.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { BOX_POINTS } from './launcher.mjs';
import { World, click, waitFor } from './world.mjs';

let world;
before(async () => {
  world = await new World().start();
});
after(() => world?.stop());

// In the page: walks the controls of `scope` (a selector; the whole page when null) and
// returns one line per control that something else covers once it is scrolled into view, or
// that something floating covers at any point of its own scrolling area's course. Scrolling
// areas are put back where they were, so the page is left as it was shown.
const WALK = `const [scope] = arguments;
  ${BOX_POINTS}
  const root = scope ? [...document.querySelectorAll(scope)].at(-1) : document;
  if (!root) return ['no ' + scope];
  const toasts = document.querySelector('[role=group][aria-label=Notifications]');
  const card = document.querySelector('[data-testid=update-card]');
  const CONTROLS = 'button, a[href], input:not([type=hidden]), select, textarea, [role=switch], [role=tab], [role=option],' +
    ' [tabindex]:not([tabindex="-1"]), [contenteditable=true], [contenteditable=true] > :last-child';
  const name = (e) => (e.getAttribute('aria-label') || e.textContent || e.getAttribute('placeholder') || e.value || e.tagName)
    .trim().replace(/\\s+/g, ' ').slice(0, 50);
  const where = (e) => {
    if (!e) return 'nothing';
    if (card?.contains(e)) return 'the update card';
    const named = e.closest('[data-testid], [aria-label], [role=dialog], aside, section, header');
    return (named?.dataset.testid || named?.getAttribute('aria-label') || named?.tagName || '') + ' (' + e.tagName + ' ' + name(e) + ')';
  };
  const scrolls = (e) => /auto|scroll/.test(getComputedStyle(e).overflowY + getComputedStyle(e).overflowX) &&
    (e.scrollHeight > e.clientHeight || e.scrollWidth > e.clientWidth);
  const areaOf = (e) => {
    for (let p = e.parentElement; p; p = p.parentElement) if (scrolls(p)) return p;
    return document.scrollingElement;
  };
  const view = (area) => {
    const r = area === document.scrollingElement ? { left: 0, top: 0, right: innerWidth, bottom: innerHeight } : area.getBoundingClientRect();
    return { left: Math.max(r.left, 0), top: Math.max(r.top, 0), right: Math.min(r.right, innerWidth), bottom: Math.min(r.bottom, innerHeight) };
  };
  const inside = (r, v) => r.left >= v.left - 0.5 && r.top >= v.top - 0.5 && r.right <= v.right + 0.5 && r.bottom <= v.bottom + 0.5;
  // The first point of the control's box where something else is hit, or null. A control
  // larger than its area's view is read at its middle: a person scrolls through it.
  const cover = (el, area, passes = () => false) => {
    const r = el.getBoundingClientRect();
    const v = view(area);
    const points = r.height > v.bottom - v.top || r.width > v.right - v.left ? boxPoints(el).slice(0, 1) : boxPoints(el);
    for (const [at, x, y] of points) {
      const hit = document.elementFromPoint(x, y);
      if (hit && (el.contains(hit) || toasts?.contains(hit) || passes(hit))) continue;
      // A rounded corner lets the control's own parents show through.
      if (at !== 'middle' && hit?.contains(el)) continue;
      if (hit?.closest('label') && hit.closest('label') === el.closest('label')) continue;
      return { at, hit };
    }
    return null;
  };
  const areas = [...document.querySelectorAll('*')].filter(scrolls).concat(document.scrollingElement);
  const positions = areas.map((a) => [a, a.scrollTop, a.scrollLeft]);
  const faults = [];
  const faulty = new Set();
  const controls = [];
  for (const el of root.querySelectorAll(CONTROLS)) {
    if (el.disabled || el.closest('[inert], [aria-hidden=true]') || toasts?.contains(el)) continue;
    if (el.checkVisibility && !el.checkVisibility({ visibilityProperty: true })) continue;
    const r = el.getBoundingClientRect();
    // Visually hidden natives (a checkbox drawn by its label) are reached through their label.
    if (r.width < 2 || r.height < 2) continue;
    controls.push(el);
    el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
    const found = cover(el, areaOf(el));
    if (!found) continue;
    faulty.add(el);
    faults.push(name(el) + ' under ' + where(found.hit) + ' at its ' + found.at);
  }
  // Scrolling areas of the scope, run through from top to end: wherever a control shows whole
  // in its area, only the area's own sticky parts, the update card (which the area's room at
  // its end lets every control leave) and notifications may stand over it.
  const STEP = 16;
  const sticky = (hit, area) => {
    for (let e = hit; e && e !== area; e = e.parentElement) if (getComputedStyle(e).position === 'sticky') return area.contains(e);
    return false;
  };
  for (const area of new Set(controls.map(areaOf))) {
    if (!(area === root || root.contains(area))) continue;
    const own = controls.filter((c) => areaOf(c) === area);
    for (let top = 0; ; top += STEP) {
      area.scrollTop = top;
      const v = view(area);
      for (const el of own) {
        if (faulty.has(el) || !inside(el.getBoundingClientRect(), v)) continue;
        const found = cover(el, area, (hit) => card?.contains(hit) || sticky(hit, area));
        if (!found) continue;
        faulty.add(el);
        faults.push(name(el) + ' under ' + where(found.hit) + ' at its ' + found.at + ', its area scrolled to ' + area.scrollTop + ' px');
      }
      if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1) break;
    }
  }
  for (const [a, top, left] of positions) a.scrollTo(left, top);
  // Under a dialog, the card is dimmed with the page and takes no click.
  if (scope === '[role=dialog]' && card) {
    const r = card.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (card.contains(hit)) faults.push('the update card stands above the dialog');
  }
  return faults;`;

// In the page: the lines of each element of `selector` as drawn, read from its characters' boxes.
const LINES = `return [...document.querySelectorAll(arguments[0])].map((element) => {
    const lines = [];
    let top = null;
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode())
      for (let i = 0; i < t.length; i++) {
        const range = document.createRange();
        range.setStart(t, i);
        range.setEnd(t, i + 1);
        const box = range.getClientRects()[0];
        if (!box) continue;
        if (top === null || box.top > top + 2) lines.push('');
        top = box.top;
        lines[lines.length - 1] += t.data[i];
      }
    return lines;
  });`;

const ENTER = '\uE007';
const END = '\uE010';
const ESCAPE = '\uE00C';
const keys = (l, list) =>
  l.request('POST', `/session/${l.session}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: list.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) }],
  });
const type = (l, text) => keys(l, [...text]);

const settled = (l) => l.run('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');

// Walks the page (or a dialog) after `ready` holds, and names the screen in the failure. The
// picture shows `subject` ({selector, text}) brought into view and whole, when given.
async function walk(l, screen, ready, scope = null, subject = null) {
  await waitFor(l, ready);
  await waitFor(l, 'return !!document.querySelector("[data-testid=update-card] button")');
  await l.run('return document.fonts.ready.then(() => true)');
  await settled(l);
  const faults = await l.run(WALK, scope);
  if (subject) {
    await l.run(`const [selector, text] = arguments;
      [...document.querySelectorAll(selector)].find((e) => text === null || e.textContent.includes(text)).scrollIntoView({ block: 'nearest' });`,
    subject.selector, subject.text ?? null);
  }
  await l.screenshotOf(`reach-${screen}`, subject ? { ...subject, whole: true } : scope ?? '[data-testid=update-card]');
  assert.deepEqual(faults, [], `${screen}: controls that cannot be brought out from under something`);
}

const view = (name) => `return document.querySelector("main")?.dataset.view === "${name}" && !document.querySelector("main").textContent.includes("Chargement…")`;
const nav = async (l, label, name) => {
  assert.ok(await click(l, label, 'nav button'), label);
  await waitFor(l, view(name));
};
const press = async (l, label, selector) => assert.ok(await click(l, label, selector), label);

test('signed out: the sign-in screen, then the welcome dialog', async (t) => {
  const l = await world.signedOut();
  try {
    await l.resize(1100, 700);
    await t.test('sign-in', () => walk(l, 'sign-in', 'return [...document.querySelectorAll("button")].some((b) => b.textContent.includes("Se connecter avec Microsoft"))'));
    await press(l, 'Se connecter avec Microsoft');
    await t.test('welcome dialog', () =>
      walk(l, 'welcome', 'return !!document.querySelector("#onboarding-title") && !!document.querySelector("[data-testid=import-panel] button")', '[role=dialog]'));
  } finally {
    await l.stop();
  }
});

test('a staff member: every view, the editor and its panels, the dialogs', async (t) => {
  const l = await world.signedIn('staff');
  try {
    await l.resize(1100, 700);
    await t.test('home', () => walk(l, 'home', `${view('home')} && !!document.querySelector(".article-card")`));
    await t.test('the account menu', async () => {
      await press(l, 'Lucien_Mod', '[data-testid=account-card] button');
      await walk(l, 'account-menu', 'return !!document.querySelector("[data-testid=account-menu]")', '[data-testid=account-menu]');
      await press(l, 'Fermer', '[data-testid=account-card] button[aria-label="Fermer"]');
      await waitFor(l, 'return !document.querySelector("[data-testid=account-menu]")');
    });
    await t.test('archive', async () => {
      await nav(l, 'Actualités', 'archive');
      await walk(l, 'archive', 'return document.querySelectorAll(".article-card").length > 0');
    });
    await t.test('seasons', async () => {
      await nav(l, 'Saisons', 'seasons');
      await walk(l, 'seasons', 'return document.querySelectorAll(".season-row").length > 0');
    });
    await t.test('journey', async () => {
      await nav(l, 'Mon parcours', 'journey');
      await walk(l, 'journey', 'return !!document.querySelector(".journey-figures")');
    });
    await t.test('article, and its confirmation', async () => {
      await nav(l, 'Saisons', 'seasons');
      await waitFor(l, 'const b = document.querySelector(\'.season-row[data-season="3"] button\'); b?.click(); return !!b;');
      await walk(l, 'article', `${view('article')} && !!document.querySelector("main h1")`);
      await press(l, 'Rétablir', 'main button');
      await walk(l, 'article-confirmation', 'return [...document.querySelectorAll("main button")].some((b) => b.textContent.trim() === "Annuler")', null,
        { selector: 'main .staff', text: 'Retirer les modifications' });
      await press(l, 'Annuler', 'main button');
    });
    const settingsPanel = 'aside[aria-label^="Réglages de"]';
    const previewPanel = 'aside[aria-label^="Aperçu de"]';
    const panel = async (label, selector, open) => {
      if ((await l.run('return !!document.querySelector(arguments[0])', selector)) !== open) await press(l, label, '.ov-editor-bar button');
      await waitFor(l, 'return !!document.querySelector(arguments[0]) === arguments[1]', selector, open);
    };
    await t.test('editor', async () => {
      await waitFor(l, `const b = [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Modifier'); b?.click(); return !!b;`);
      await waitFor(l, 'return !!document.querySelector(".ov-prose")?.editor');
      await walk(l, 'editor', view('editor'));
    });
    await t.test('editor: the line being typed at the end stays clear of the card', async () => {
      await l.run(`document.querySelector('.ov-prose').editor.commands.focus('end')`);
      await keys(l, [END, ENTER]);
      await type(l, 'Une ligne écrite tout en bas du texte, là où le coin de la fenêtre porte la carte.');
      await settled(l);
      const [line, card] = await l.run(`const view = document.querySelector('.ov-prose').editor.view;
        const node = view.domAtPos(view.state.selection.head).node;
        const block = (node.nodeType === 1 ? node : node.parentElement).closest('.ov-prose > *');
        return [block.getBoundingClientRect().bottom, document.querySelector('[data-testid=update-card]').getBoundingClientRect().top];`);
      await l.screenshotOf('reach-editor-typing', '.ov-prose');
      assert.ok(line <= card, `the line ends at ${line} px, the card starts at ${card} px`);
    });
    await t.test('editor: the players and button dialogs', async () => {
      for (const [command, title] of [['/jo', 'Joueurs'], ['/bou', 'Bouton']]) {
        await l.run(`document.querySelector('.ov-prose').editor.chain().focus('end').insertContent({ type: 'paragraph' }).focus('end').run()`);
        await type(l, command);
        await waitFor(l, 'return !!document.querySelector("[role=menuitem]")');
        await keys(l, [ENTER]);
        try {
          await walk(l, `editor-dialog-${title}`, 'return !!document.querySelector("[role=dialog] h2")', '[role=dialog]');
        } finally {
          await keys(l, [ESCAPE]);
          await waitFor(l, 'return !document.querySelector("[role=dialog]")');
        }
      }
    });
    await t.test('editor: the toolbar of the last block', async () => {
      // The last block that is not text, selected as a click would: its toolbar floats over it.
      await l.run(`const editor = document.querySelector('.ov-prose').editor; let at = null;
        editor.state.doc.forEach((n, p) => { if (n.isAtom) at = p; });
        editor.chain().focus().setNodeSelection(at).scrollIntoView().run();`);
      const toolbar = '[role=toolbar][aria-label="Bloc sélectionné"]';
      await walk(l, 'editor-block-toolbar', `return !!document.querySelector('${toolbar}')`, toolbar);
    });
    await t.test('editor: the settings panel', async () => {
      await panel('Réglages', settingsPanel, true);
      await walk(l, 'editor-settings', 'return true', settingsPanel);
    });
    await t.test('editor: the settings panel with applications open', async () => {
      await panel('Réglages', settingsPanel, true);
      await l.run('const s = document.querySelector("[role=switch][aria-label=\'Statut de candidatures\']"); if (s.getAttribute("aria-checked") !== "true") s.click();');
      await walk(l, 'editor-settings-applications', 'return !!document.querySelector("button[aria-label^=jusqu]")', settingsPanel,
        { selector: 'button[aria-label^=jusqu]' });
    });
    await t.test("editor: the settings panel's list and calendar", async () => {
      await panel('Réglages', settingsPanel, true);
      // As a person would: the list's control in sight first, high enough for the list to
      // open clear of the update card.
      await l.run('[...document.querySelectorAll(arguments[0])].find((b) => b.textContent.includes("Ouvertes")).scrollIntoView({ block: "start" })', `${settingsPanel} button`);
      await press(l, 'Ouvertes', `${settingsPanel} button`);
      await walk(l, 'editor-settings-list', 'return !!document.querySelector("[role=listbox]")', '[role=listbox]', { selector: '[role=listbox]' });
      await press(l, 'Ouvertes', '[role=option]');
      await waitFor(l, 'return !document.querySelector("[role=listbox]")');
      await l.run('document.querySelector("button[aria-label^=jusqu]").scrollIntoView({ block: "nearest" })');
      await press(l, "jusqu'au", `${settingsPanel} button`);
      await walk(l, 'editor-settings-calendar', 'return !!document.querySelector("[role=dialog][aria-label^=jusqu]")', '[role=dialog][aria-label^=jusqu]');
      await press(l, 'Terminé', '[role=dialog][aria-label^=jusqu] button');
      await waitFor(l, 'return !document.querySelector("[role=dialog][aria-label^=jusqu]")');
    });
    await t.test('editor: the preview panel', async () => {
      await panel('Aperçu', previewPanel, true);
      await walk(l, 'editor-preview', 'return true', previewPanel);
      await panel('Aperçu', previewPanel, false);
    });
    await t.test('logs', async () => {
      await nav(l, 'Logs', 'logs');
      await walk(l, 'logs', view('logs'));
    });
    await t.test('settings', async () => {
      await press(l, 'Paramètres', 'button[aria-label="Paramètres"]');
      await walk(l, 'settings', `${view('settings')} && !!document.querySelector("[data-testid=update-row]")`);
    });
    const adminOpened = 'return [...document.querySelectorAll(\'input[aria-label="Nom du serveur"]\')].length > 0 && !!document.querySelector("[data-card=welcome-image] img")';
    await t.test('administration', async () => {
      await nav(l, 'Administration', 'admin');
      await walk(l, 'admin', adminOpened);
    });
    await t.test("administration: the resource pack's address breaks after its slashes only", async () => {
      await waitFor(l, adminOpened);
      const card = '[data-card=resourcepack]';
      // As laid out, then in a card too narrow for it.
      try {
        for (const narrow of [false, true]) {
          if (narrow) await l.run('document.querySelector(arguments[0]).style.width = "13rem"', card);
          const [lines] = await l.run(LINES, `${card} span > code`);
          assert.equal(lines.join(''), 'http://play.orvelle.fr:8080/orvelle-pack.zip');
          if (narrow) assert.ok(lines.length > 1, 'the narrow card wraps the address');
          assert.deepEqual(lines.slice(0, -1).filter((line) => !line.endsWith('/')), [], `lines: ${JSON.stringify(lines)}`);
        }
        await l.run('document.querySelector(arguments[0]).scrollIntoView({ block: "nearest" })', card);
        await l.screenshotOf('reach-admin-address', card);
      } finally {
        await l.run('document.querySelector(arguments[0]).style.width = ""', card);
      }
    });
    await t.test('administration: the configuration dialog', async () => {
      await l.run('[...document.querySelectorAll("[data-mod=continuity] button")].find((x) => x.textContent.includes("Configurer")).click()');
      try {
        await walk(l, 'admin-configuration', 'return !!document.querySelector("[role=dialog] input")', '[role=dialog]');
      } finally {
        await press(l, 'Fermer', '[role=dialog] button');
      }
    });
    await t.test("administration: a mod's settings dialog", async () => {
      await waitFor(l, 'return !document.querySelector("[role=dialog]")');
      await l.run('[...document.querySelectorAll("[data-mod=continuity] button")].find((x) => x.textContent.includes("Réglages")).click()');
      try {
        await walk(l, 'admin-mod-settings', 'return !!document.querySelector("[role=dialog]")', '[role=dialog]');
      } finally {
        await press(l, 'Fermer', '[role=dialog] button');
      }
    });
    await t.test('crash dialog', async () => {
      await l.run(`window.__orvelleEmit('personal-mods-crash', [{ file: 'sodium.jar', name: 'Sodium' }])`);
      await walk(l, 'crash', 'return !!document.querySelector("[role=dialog]")', '[role=dialog]');
    });
  } finally {
    await l.stop();
  }
});
