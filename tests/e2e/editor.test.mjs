// The article editor in the real launcher, signed in as staff against the fake world: writing,
// saving, previewing and publishing a new article, the pictures through the scripted file
// picker, leaving, deleting and resetting, a season's settings, and a very large body.
// What the fake world received is read back from its request log.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before, test } from 'node:test';
import { eventually } from './launcher.mjs';
import { PICTURE_OF, brokenPictures } from './pictures.mjs';
import { World, click, waitFor } from './world.mjs';

const PICTURE = new URL('../kit/content/images/', import.meta.url).pathname;
const GOLDEN = new URL('./editor-create.golden.json', import.meta.url).pathname;
const ENTER = '\uE007';
const END = '\uE010';
const ESCAPE = '\uE00C';
const BACKSPACE = '\uE003';

let world;
let staff;
let picker;

before(async () => {
  world = await new World().start();
  // The launcher reads the native picker's answers from this file (test-hooks build).
  picker = join(world.work, 'picker-answer');
  process.env.ORVELLE_TEST_PICKER_FILE = picker;
  staff = await world.signedIn('staff');
});
after(async () => {
  await staff?.stop();
  await world?.stop();
});

// --- page helpers -----------------------------------------------------------------------
const keys = (l, list) =>
  l.request('POST', `/session/${l.session}/actions`, {
    actions: [{ type: 'key', id: 'keyboard', actions: list.flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]) }],
  });
const type = (l, text) => keys(l, [...text]);
const shows = (l, words) => waitFor(l, 'return document.body.textContent.includes(arguments[0])', words);
const status = (l) => l.run('return document.querySelector(".ov-editor-bar [role=status]")?.textContent.trim() ?? null');
const requests = async () =>
  (await world.control('requests')).map((r) => ({ ...r, text: Buffer.from(r.body, 'base64').toString('utf8') }));
// A dialog's first field has the focus, as a person typing would see.
const dialogHasFocus = 'return !!document.activeElement?.closest("[role=dialog]") && document.activeElement.tagName === "INPUT"';
const focus = (l, selector) => l.run('document.querySelector(arguments[0]).focus()', selector);
// The body editor's own API positions the caret and selects, as a pointer would.
const body = (l, script, ...args) => l.run(`const editor = document.querySelector('.ov-prose').editor; ${script}`, ...args);

async function pick(l, answer, label) {
  writeFileSync(picker, answer);
  assert.ok(await click(l, label), `no button ${label}`);
  // The launcher removes the answer once it has taken it.
  await eventually(() => !existsSync(picker));
}

async function openList(l, name) {
  assert.ok(await click(l, name, 'nav button'));
  await waitFor(l, 'return document.querySelector("main").dataset.view === arguments[0]', name === 'Saisons' ? 'seasons' : 'archive');
}

// From the archive, the article whose card has this title, then its editor.
async function editFromArchive(l, title) {
  await openList(l, 'Actualités');
  await waitFor(
    l,
    `const card = [...document.querySelectorAll('.article-card')].find((c) => c.querySelector('h3')?.textContent === arguments[0]);
     const read = card && [...card.querySelectorAll('button')].find((b) => b.textContent.startsWith('Lire'));
     if (read) read.click();
     return !!read;`,
    title,
  );
  await editOpenArticle(l);
}

async function editOpenArticle(l) {
  await waitFor(l, 'return document.querySelector("main").dataset.view === "article" && !!document.querySelector("main h1")');
  await waitFor(l, `const b = [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Modifier'); b?.click(); return !!b;`);
  await waitFor(l, 'return !!document.querySelector(".ov-prose")?.editor && document.querySelector("main").dataset.view === "editor"');
}

// What a person would find wrong with the editor's top bar: a part outside the window, under
// a panel, off the bar's one row, wrapped onto a second line, or cut.
const BAR_FAULTS = `const faults = [];
  const bar = document.querySelector('.ov-editor-bar').getBoundingClientRect();
  for (const el of document.querySelector('.ov-editor-bar').children) {
    const name = el.textContent.trim() || el.getAttribute('aria-label');
    const r = el.getBoundingClientRect();
    if (r.left < 0 || r.right > innerWidth) faults.push(name + ': outside the window');
    if (Math.abs(r.top + r.height / 2 - (bar.top + bar.height / 2)) > 1.5) faults.push(name + ': off the row');
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (hit !== el && !el.contains(hit)) faults.push(name + ': under ' + (hit?.closest('aside')?.getAttribute('aria-label') ?? hit?.tagName));
    const tops = new Set();
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const range = document.createRange();
      range.selectNodeContents(t);
      for (const line of range.getClientRects()) tops.add(Math.round(line.top));
    }
    if (tops.size > 1) faults.push(name + ': ' + tops.size + ' lines');
    if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1) faults.push(name + ': cut');
  }
  return faults;`;

// A click through WebDriver's pointer: the page updates between the click's listeners and
// what the browser does after them, as for a person.
async function pointerClick(l, label, selector = 'button') {
  const element = await waitFor(l, `const [label, selector] = arguments;
    return [...document.querySelectorAll(selector)].find((e) => (e.textContent || '').trim() === label) ?? null;`, label, selector);
  await l.request('POST', `/session/${l.session}/element/${Object.values(element)[0]}/click`, {});
}

// Texts inside the elements matching `selector` (within `within`) that do not fit: a text
// spread over more than one line, or reaching outside its element's content box.
const TEXT_FAULTS = `const [within, selector] = arguments;
  const faults = [];
  for (const el of document.querySelector(within)?.querySelectorAll(selector) ?? []) {
    const style = getComputedStyle(el);
    const box = el.getBoundingClientRect();
    const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
    const right = box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight);
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let t = walker.nextNode(); t; t = walker.nextNode()) {
      const name = t.textContent.trim();
      if (!name) continue;
      const range = document.createRange();
      range.selectNodeContents(t);
      const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      const text = range.getBoundingClientRect();
      if (lines.size > 1) faults.push(name + ': ' + lines.size + ' lines');
      if (text.left < left - 0.5 || text.right > right + 0.5) faults.push(name + ': outside its box by ' + Math.round(Math.max(left - text.left, text.right - right)) + ' px');
    }
  }
  return [...new Set(faults)];`;

const editorAssets = (l) =>
  l.run(`return [...performance.getEntriesByType('resource').map((e) => e.name),
                 ...[...document.querySelectorAll('link[href], script[src]')].map((e) => e.href || e.src)]
           .filter((name) => /ArticleEditor/.test(name))`);

// --- the checks -------------------------------------------------------------------------
test('a staff member writes, saves, previews and publishes a new article', async (t) => {
  await shows(staff, 'Actualités');
  await openList(staff, 'Actualités');
  await waitFor(staff, 'return [...document.querySelectorAll("button")].some((b) => b.textContent.includes("+ Nouvel article"))');

  await t.test('the editor is fetched the first time it opens, not before', async () => {
    assert.deepEqual(await editorAssets(staff), []);
    assert.ok(await click(staff, '+ Nouvel article'));
    await waitFor(staff, 'return !!document.querySelector(".ov-prose")?.editor');
    const assets = await editorAssets(staff);
    assert.ok(assets.some((a) => a.endsWith('.js')), `editor script: ${assets}`);
    assert.ok(assets.some((a) => a.endsWith('.css')), `editor style sheet: ${assets}`);
  });

  await t.test('a cancelled cover pick changes nothing; a picked one shows the uploaded cover', async () => {
    await pick(staff, '', '+ Image de couverture');
    await sleep(300);
    assert.equal(await staff.run('return !!document.querySelector(".ov-banner > img")'), false);
    assert.equal(await status(staff), '');
    assert.equal((await requests()).filter((r) => r.path === '/articles/images').length, 0);
    await pick(staff, join(PICTURE, welcomePicture()) + '\n', '+ Image de couverture');
    await waitFor(staff, `${PICTURE_OF} return /\\/content\\/images\\/envoi-1$/.test(pictureOf(document.querySelector(".ov-banner > img")) ?? "")`);
    await waitFor(staff, 'return document.querySelector(".ov-banner > img").naturalWidth > 0');
    assert.equal(await status(staff), 'Modifications non enregistrées');
  });

  await t.test('the title takes Enter to the body; a word is made bold from the toolbar', async () => {
    await focus(staff, 'textarea[aria-label="Titre de l\'article"]');
    await type(staff, 'Grande finale de la saison 5');
    await keys(staff, [ENTER]);
    await waitFor(staff, 'return document.activeElement?.classList.contains("ov-prose")');
    assert.equal(await staff.run('return document.querySelector("textarea").value'), 'Grande finale de la saison 5');
    await type(staff, 'Rendez-vous samedi pour la finale.');
    await body(staff, `const text = editor.state.doc.textContent; const at = text.indexOf('samedi') + 1;
      editor.commands.setTextSelection({ from: at, to: at + 6 });`);
    await waitFor(staff, 'return !!document.querySelector("[role=toolbar][aria-label=\'Mise en forme\']")');
    await staff.screenshotOf('editor-format-toolbar', '[role=toolbar][aria-label="Mise en forme"]');
    assert.ok(await click(staff, 'Gras (Ctrl+B)', '[aria-label="Mise en forme"] button'));
    await waitFor(staff, 'return document.querySelector(".ov-prose strong")?.textContent === "samedi"');
  });

  await t.test('"/jo" offers "Joueurs" alone; the players dialog searches from two characters', async () => {
    await body(staff, 'editor.commands.focus("end")');
    await keys(staff, [END, ENTER]);
    await type(staff, '/jo');
    await waitFor(staff, 'return !!document.querySelector("[role=menu]")');
    assert.deepEqual(await staff.run('return [...document.querySelectorAll("[role=menuitem] span:first-child")].map((e) => e.textContent)'), ['Joueurs']);
    await staff.screenshotOf('editor-slash-menu', '[role=menu]');
    await keys(staff, [ENTER]);
    await waitFor(staff, 'return document.activeElement?.getAttribute("aria-label") === "Chercher un joueur par pseudo…"');
    await type(staff, 'a');
    await sleep(1500);
    assert.equal((await requests()).filter((r) => r.path === '/players/search').length, 0);
    await type(staff, 'l');
    await waitFor(staff, 'return [...document.querySelectorAll("[role=dialog] button")].some((b) => b.textContent.includes("Alice"))');
    assert.deepEqual((await requests()).filter((r) => r.path === '/players/search').map((r) => r.query), ['q=al']);
    assert.ok(await click(staff, 'Alice', '[role=dialog] button'));
    // The longest name of the community shows whole beside its fields; then it goes again.
    await focus(staff, '[role=dialog] input[aria-label="Chercher un joueur par pseudo…"]');
    await type(staff, 'lea');
    await waitFor(staff, 'const b = [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.includes("Lea_Redstone")); b?.click(); return !!b;');
    const chosen = `return [...document.querySelectorAll('[role=dialog] span')].filter((e) => ['Alice', 'Lea_Redstone'].includes(e.textContent) && !e.closest('button'))
      .map((e) => ({ name: e.textContent, shown: e.clientWidth, needed: e.scrollWidth }));`;
    const names = await waitFor(staff, `const names = (() => { ${chosen} })(); return names.length === 2 ? names : null;`);
    await staff.screenshotOf('editor-players-dialog', { selector: '[role=dialog]', text: 'Lea_Redstone' });
    assert.ok(names.every((n) => n.needed <= n.shown), `a chosen name is cut: ${JSON.stringify(names)}`);
    // Lea_Redstone has no face at the avatar service: hidden, in its place.
    const faces = await brokenPictures(staff);
    assert.ok(faces.broken.some((b) => b.src.includes('/face/')), JSON.stringify(faces.broken));
    assert.deepEqual(faces.faults, []);
    assert.ok(await click(staff, 'Retirer Lea_Redstone', '[role=dialog] button'));
    assert.ok(await click(staff, 'Valider', '[role=dialog] button'));
    await waitFor(staff, 'return !!document.querySelector(".ov-prose [data-ov-node=articlePlayers]")');
  });

  await t.test('a button block and a link through their dialogs', async () => {
    await body(staff, 'editor.chain().focus("end").insertContent({ type: "paragraph" }).focus("end").run()');
    await type(staff, '/bou');
    await waitFor(staff, 'return document.querySelector("[role=menuitem]")?.textContent.startsWith("Bouton")');
    await keys(staff, [ENTER]);
    await waitFor(staff, 'return document.querySelector("[role=dialog] h2")?.textContent === "Bouton"');
    await waitFor(staff, dialogHasFocus);
    await type(staff, 'Voir le reglement');
    await focus(staff, '[role=dialog] input[aria-label="Adresse du bouton"]');
    await type(staff, 'javascript:alert(1)');
    assert.ok(await click(staff, 'Valider', '[role=dialog] button'));
    await shows(staff, 'Entrez une adresse web valide (http ou https).');
    await staff.screenshotOf('editor-button-dialog', { selector: '[role=dialog]', text: 'Entrez une adresse web valide (http ou https).' });
    await staff.run('const i = document.querySelector("[role=dialog] input[aria-label=\'Adresse du bouton\']"); i.select();');
    await type(staff, 'exemple.fr/reglement');
    assert.ok(await click(staff, 'Valider', '[role=dialog] button'));
    await waitFor(staff, 'return !!document.querySelector(".ov-prose [data-ov-node=articleButton]") && !document.querySelector("[role=dialog]")');

    await body(staff, `const text = editor.state.doc.textContent; const at = text.indexOf('finale') + 1;
      editor.commands.setTextSelection({ from: at, to: at + 6 });`);
    assert.ok(await click(staff, 'Lien (sur le texte sélectionné)', '[aria-label="Mise en forme"] button'));
    await waitFor(staff, 'return document.querySelector("[role=dialog] h2")?.textContent === "Lien"');
    await waitFor(staff, dialogHasFocus);
    await type(staff, 'exemple.fr/finale');
    await staff.screenshotOf('editor-link-dialog', { selector: '[role=dialog]', text: 'Lien' });
    assert.ok(await click(staff, 'Valider', '[role=dialog] button'));
    await waitFor(staff, 'return document.querySelector(".ov-prose a")?.getAttribute("href") === "https://exemple.fr/finale"');
  });

  await t.test('a picture from the block menu, its toolbar and its description', async () => {
    await body(staff, 'editor.chain().focus("end").insertContent({ type: "paragraph" }).focus("end").run()');
    await type(staff, '/ima');
    await waitFor(staff, 'return document.querySelector("[role=menuitem]")?.textContent.startsWith("Image")');
    writeFileSync(picker, join(PICTURE, welcomePicture()) + '\n');
    await keys(staff, [ENTER]);
    await waitFor(staff, `${PICTURE_OF} return /envoi-2$/.test(pictureOf(document.querySelector(".ov-prose [data-ov-node=articleImage] img")) ?? "")`);
    await body(staff, `let at = null; editor.state.doc.descendants((n, p) => { if (n.type.name === 'articleImage') at = p; });
      editor.commands.setNodeSelection(at);`);
    await waitFor(staff, 'return !!document.querySelector("[role=toolbar][aria-label=\'Bloc sélectionné\']")');
    await staff.screenshotOf('editor-block-toolbar', '[role=toolbar][aria-label="Bloc sélectionné"]');
    // The picture went in centred: that layout alone is pressed, and looks it.
    const layouts = await staff.run(`return [...document.querySelectorAll('[aria-label="Bloc sélectionné"] button[aria-pressed]')]
      .map((b) => ({ label: b.textContent.trim(), pressed: b.getAttribute('aria-pressed') === 'true', look: getComputedStyle(b).backgroundColor + ' ' + getComputedStyle(b).borderColor }))`);
    assert.deepEqual(layouts.filter((b) => b.pressed).map((b) => b.label), ['Centrée'], JSON.stringify(layouts));
    const pressedLook = layouts.find((b) => b.pressed).look;
    assert.ok(layouts.filter((b) => !b.pressed).every((b) => b.look !== pressedLook), `pressed and not pressed look alike: ${JSON.stringify(layouts)}`);
    assert.ok(await click(staff, 'Description', '[aria-label="Bloc sélectionné"] button'));
    await waitFor(staff, 'return document.querySelector("[role=dialog] h2")?.textContent === "Image"');
    await waitFor(staff, dialogHasFocus);
    await type(staff, 'La carte de la finale');
    await staff.screenshotOf('editor-image-dialog', { selector: '[role=dialog]', text: 'Image' });
    assert.ok(await click(staff, 'Valider', '[role=dialog] button'));
    await waitFor(staff, 'return !document.querySelector("[role=dialog]")');
    // The body takes its focus back a frame or more after the dialog closes: let that land
    // before typing elsewhere, or a slow machine's next keys go to the body.
    await eventually(() => staff.run('return !!document.activeElement?.closest(".ov-prose")'), { tries: 50, every: 100 }).catch(() => {});
  });

  let deadline;
  await t.test('the card: a button and open applications until a day picked in the calendar', async () => {
    // Tall enough for the calendar to stay clear of the update card in the corner.
    await staff.resize(1100, 1000);
    assert.ok(await click(staff, 'Réglages'));
    await waitFor(staff, 'return !!document.querySelector("aside[aria-label^=\'Réglages de\']")');
    await focus(staff, 'input[aria-label="Texte du bouton de la carte"]');
    await type(staff, 'Inscriptions');
    await focus(staff, 'input[aria-label="Adresse du bouton de la carte"]');
    await type(staff, 'exemple.fr/inscriptions');
    await staff.run('document.querySelector("[role=switch][aria-label=\'Statut de candidatures\']").click()');
    await waitFor(staff, 'const b = document.querySelector("button[aria-label^=jusqu]"); b?.click(); return !!b;');
    await waitFor(staff, 'return !!document.querySelector("[role=dialog][aria-label^=jusqu]")');
    await staff.screenshotOf('editor-calendar', '[role=dialog][aria-label^=jusqu]');
    await staff.run(`[...document.querySelectorAll("[role=dialog][aria-label^=jusqu] button")].find((b) => b.textContent === '28').click()`);
    const now = new Date();
    deadline = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-28`;
    await pointerClick(staff, 'Terminé');
    await waitFor(staff, 'return !document.querySelector("[role=dialog][aria-label^=jusqu]")');
    await sleep(300);
    assert.equal(await staff.run('return !!document.querySelector("[role=dialog][aria-label^=jusqu]")'), false, 'the calendar opened again');
    await staff.screenshotOf('editor-settings-panel', 'aside[aria-label^="Réglages de"]');
    // The card's badge: the status and the deadline each on one line.
    const settings = "aside[aria-label^='Réglages de']";
    await waitFor(staff, `return document.querySelector(arguments[0] + ' .article-card')?.textContent.includes("jusqu'au 28")`, settings);
    assert.deepEqual(await staff.run(TEXT_FAULTS, `${settings} .article-card`, 'span'), []);
    // The switch, once its slide has ended, is drawn on: the texts below say applications are open.
    const drawn = await waitFor(staff, `const s = document.querySelector('[role=switch][aria-label="Statut de candidatures"]');
      if (s.getAnimations({ subtree: true }).length) return null;
      const knob = s.firstElementChild.getBoundingClientRect(), track = s.getBoundingClientRect();
      return { checked: s.getAttribute('aria-checked'), track: getComputedStyle(s).backgroundColor, knobRight: Math.round(track.right - knob.right) };`);
    assert.deepEqual(drawn, { checked: 'true', track: 'rgb(74, 222, 128)', knobRight: 2 });
  });

  await t.test('at 1100 × 700, the page at its top, the whole top bar shows beside either panel', async () => {
    await staff.resize(1100, 700);
    await staff.run('document.querySelector("main").scrollTo(0, 0)');
    assert.equal(await status(staff), 'Modifications non enregistrées');
    for (const [button, panel, name] of [['Réglages', 'Réglages de', 'settings'], ['Aperçu', 'Aperçu de', 'preview']]) {
      await staff.run(`if (!document.querySelector("aside[aria-label^='" + arguments[1] + "']"))
        [...document.querySelectorAll('.ov-editor-bar button')].find((b) => b.textContent.trim() === arguments[0]).click();`, button, panel);
      await waitFor(staff, 'return !!document.querySelector("aside[aria-label^=\'" + arguments[0] + "\']")', panel);
      await staff.run('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
      await staff.screenshotOf(`editor-top-bar-${name}`, '.ov-editor-bar');
      assert.deepEqual(await staff.run(BAR_FAULTS), [], name);
    }
    assert.ok(await click(staff, 'Aperçu', '.ov-editor-bar button'));
    await waitFor(staff, 'return !document.querySelector("aside[aria-label^=\'Aperçu de\']")');
  });

  await t.test('beside either open panel, the picture\'s toolbar and the block menu show whole', async () => {
    for (const [button, panel, name] of [['Réglages', 'Réglages de', 'settings'], ['Aperçu', 'Aperçu de', 'preview']]) {
      await body(staff, `let at = null; editor.state.doc.descendants((n, p) => { if (n.type.name === 'articleImage') at = p; });
        editor.chain().focus().setNodeSelection(at).run(); editor.view.nodeDOM(at).scrollIntoView({ block: 'center' });`);
      await waitFor(staff, 'return !!document.querySelector("[role=toolbar][aria-label=\'Bloc sélectionné\']")');
      // Opened from the bar while the picture is selected: the body keeps its focus.
      await pointerClick(staff, button, '.ov-editor-bar button');
      await waitFor(staff, 'return !!document.querySelector("aside[aria-label^=\'" + arguments[0] + "\']")', panel);
      await staff.screenshotOf(`editor-block-toolbar-beside-${name}`, { selector: '[role=toolbar][aria-label="Bloc sélectionné"]', whole: true });
      await body(staff, 'editor.chain().focus("end").insertContent({ type: "paragraph" }).focus("end").run()');
      await type(staff, '/ti');
      await staff.screenshotOf(`editor-block-menu-beside-${name}`, { selector: '[role=menu][aria-label="Blocs"]', whole: true });
      // The paragraph is left empty, so the saved body is as before.
      await keys(staff, [ESCAPE, BACKSPACE, BACKSPACE, BACKSPACE]);
      await pointerClick(staff, button, '.ov-editor-bar button');
      await waitFor(staff, 'return !document.querySelector("aside[aria-label^=\'" + arguments[0] + "\']")', panel);
    }
  });

  let draftSlug;
  await t.test('"Enregistrer le brouillon" sends the expected bytes', async () => {
    assert.ok(await click(staff, 'Enregistrer le brouillon', '.ov-editor-bar button'));
    await waitFor(staff, 'return document.querySelector(".ov-editor-bar [role=status]")?.textContent.trim() === "Enregistré"');
    const created = (await requests()).filter((r) => r.method === 'POST' && r.path === '/articles');
    assert.equal(created.length, 1);
    const expected = readFileSync(GOLDEN, 'utf8').trim().replaceAll('{{BASE}}', world.base).replaceAll('{{DEADLINE}}', deadline);
    assert.equal(created[0].text, expected);
    draftSlug = 'brouillon-1';
  });

  await t.test('the preview in its three modes', async () => {
    assert.ok(await click(staff, 'Aperçu', '.ov-editor-bar button'));
    await waitFor(staff, 'return !!document.querySelector("aside[aria-label^=\'Aperçu de\'] p")');
    await staff.screenshotOf('editor-preview-article', 'aside[aria-label^="Aperçu de"]');
    const preview = "aside[aria-label^='Aperçu de']";
    const seen = {};
    for (const mode of ['Téléphone', 'Accueil']) {
      await staff.run(`[...document.querySelectorAll('[role=radio]')].find((r) => r.textContent.includes(arguments[0])).click()`, mode);
      await waitFor(staff, 'return document.querySelector("[role=radio][aria-checked=true]")?.textContent.includes(arguments[0])', mode);
      await staff.screenshotOf(`editor-preview-${mode === 'Accueil' ? 'card' : 'phone'}`, 'aside[aria-label^="Aperçu de"]');
      // Each segment's label inside its segment; the filled mark covers the chosen segment exactly.
      const segments = await staff.run(TEXT_FAULTS, preview, '[role=radio]');
      const marked = await waitFor(staff, `const chosen = document.querySelector(arguments[0] + ' [role=radio][aria-checked=true]');
        const mark = document.querySelector(arguments[0] + ' .ov-segment-mark');
        if (!chosen || !mark || mark.getAnimations().length) return null;
        const c = chosen.getBoundingClientRect(), m = mark.getBoundingClientRect();
        return { label: chosen.textContent.trim(), offBy: Math.round(Math.max(Math.abs(c.left - m.left), Math.abs(c.right - m.right))) };`, preview);
      seen[mode] = { segments, marked };
      if (mode === 'Téléphone') {
        // The text keeps clear of the bezel.
        seen[mode].nearTheBezel = await staff.run(`const frame = document.querySelector(arguments[0] + ' .ov-phone');
          const r = frame.getBoundingClientRect(), border = parseFloat(getComputedStyle(frame).borderLeftWidth);
          const [left, right] = [r.left + border, r.right - border];
          const near = [];
          const walker = document.createTreeWalker(frame, NodeFilter.SHOW_TEXT);
          for (let t = walker.nextNode(); t; t = walker.nextNode()) {
            if (!t.textContent.trim()) continue;
            const range = document.createRange(); range.selectNodeContents(t);
            for (const line of range.getClientRects()) if (line.width && (line.left - left < 12 || right - line.right < 12)) near.push(t.textContent.trim().slice(0, 30));
          }
          return [...new Set(near)];`, preview);
      } else {
        // The card's badge: the status and the deadline each whole on one line.
        await waitFor(staff, `return document.querySelector(arguments[0] + ' .article-card')?.textContent.includes("jusqu'au 28")`, preview);
        seen[mode].badge = await staff.run(TEXT_FAULTS, `${preview} .article-card`, 'span');
      }
    }
    assert.deepEqual(seen, {
      Téléphone: { segments: [], marked: { label: 'Téléphone', offBy: 0 }, nearTheBezel: [] },
      Accueil: { segments: [], marked: { label: 'Accueil', offBy: 0 }, badge: [] },
    });
    await shows(staff, "Carte de l'actualité");
    assert.ok(await click(staff, 'Aperçu', '.ov-editor-bar button'));
  });

  await t.test('"Publier" saves, publishes and opens the article at the slug the world chose', async () => {
    const before = (await requests()).length;
    assert.ok(await click(staff, 'Publier', '.ov-editor-bar button'));
    await waitFor(staff, 'return document.querySelector("main").dataset.view === "article"');
    await waitFor(staff, 'return document.querySelector("main h1")?.textContent === "Grande finale de la saison 5"');
    const sent = (await requests()).slice(before).filter((r) => r.method !== 'GET');
    assert.deepEqual(
      sent.map((r) => [r.method, r.path, r.method === 'POST' ? r.text : '']),
      [
        ['PUT', `/articles/${draftSlug}`, ''],
        ['POST', `/articles/${draftSlug}/publication`, '{"published":true}'],
      ],
    );
    const read = (await requests()).slice(before).filter((r) => r.method === 'GET' && r.path.startsWith('/articles/grande'));
    assert.ok(read.some((r) => r.path === '/articles/grande-finale-de-la-saison-5'));
  });
});

test('the preview of an article with every block kind opens only its web addresses', async () => {
  await editFromArchive(staff, 'Le guide complet de la saison 4');
  // Its players block names players the avatar service does not know: their busts hide in place.
  await waitFor(staff, 'return !!document.querySelector(".ov-prose .ov-node-bust")');
  const busts = await brokenPictures(staff);
  assert.ok(busts.broken.some((b) => b.src.includes('/bust/')), JSON.stringify(busts.broken));
  assert.deepEqual(busts.faults, []);
  const before = await staff.run('return location.href');
  const opened = world.opened().length;
  assert.ok(await click(staff, 'Aperçu', '.ov-editor-bar button'));
  const panel = "aside[aria-label^='Aperçu de']";
  await waitFor(staff, `return !!document.querySelector("${panel} .episode, ${panel} button.btn-outline")`);
  const button = await staff.run(`const b = document.querySelector("${panel} button.btn-outline"); b.click(); return b.textContent.trim();`);
  const link = await staff.run(`const a = document.querySelector("${panel} a[href^='https']"); a.click(); return a.href;`);
  await eventually(() => world.opened().length >= opened + 2);
  const got = world.opened().slice(opened);
  assert.ok(got.every((u) => u.startsWith('https://')), got.join(' '));
  assert.ok(got.includes(link), `${link} in ${got}`);
  assert.ok(button);
  assert.equal(await staff.run('return location.href'), before);
  // The blocks themselves, from the body's start, in a window tall enough for most of them.
  const [width, height] = await staff.run('return [innerWidth, innerHeight]');
  await staff.resize(1100, 1400);
  try {
    await staff.run(`document.querySelector("${panel} .ov-article").scrollIntoView({ block: 'start' })`);
    await staff.screenshotOf('editor-preview-every-block', `${panel} .ov-article`);
  } finally {
    await staff.resize(width, height);
  }
  // Nothing was changed: leaving asks nothing.
  assert.ok(await click(staff, '← Retour'));
  await waitFor(staff, 'return document.querySelector("main").dataset.view === "article"');
});

test('leaving, deleting a draft and resetting a season summary', async (t) => {
  await t.test('"← Retour" while unsaved asks; leaving sends nothing', async () => {
    await openList(staff, 'Actualités');
    assert.ok(await click(staff, '+ Nouvel article'));
    await waitFor(staff, 'return !!document.querySelector(".ov-prose")?.editor');
    const before = (await requests()).length;
    await focus(staff, 'textarea');
    await type(staff, 'Brouillon abandonne');
    assert.ok(await click(staff, '← Retour'));
    await shows(staff, 'Des modifications ne sont pas enregistrées.');
    await staff.screenshotOf('editor-leave-confirmation', { selector: '.ov-editor-bar span', text: 'Des modifications ne sont pas enregistrées.' });
    assert.ok(await click(staff, 'Quitter sans enregistrer'));
    await waitFor(staff, 'return document.querySelector("main").dataset.view === "archive"');
    assert.deepEqual((await requests()).slice(before).filter((r) => r.method !== 'GET'), []);
  });

  await t.test('deleting a draft returns to the archive, which no longer lists it', async () => {
    await editFromArchive(staff, 'Soirée spéciale du Nouvel An');
    assert.ok(await click(staff, 'Réglages', '.ov-editor-bar button'));
    assert.ok(await click(staff, 'Supprimer le brouillon'));
    await shows(staff, 'Supprimer définitivement ce brouillon ?');
    // The confirmation ends the settings panel: scrolled into view there, as a person would.
    const confirmation = { selector: 'aside section', text: 'Supprimer définitivement ce brouillon ?' };
    await staff.run(`[...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1])).scrollIntoView({ block: 'nearest' })`, confirmation.selector, confirmation.text);
    await staff.screenshotOf('editor-delete-confirmation', confirmation);
    await staff.run(`[...document.querySelectorAll('aside button')].find((b) => b.textContent.trim() === 'Supprimer').click()`);
    await waitFor(staff, 'return document.querySelector("main").dataset.view === "archive"');
    assert.ok((await requests()).some((r) => r.method === 'DELETE' && r.path === '/articles/brouillon-soiree-speciale'));
    await waitFor(staff, 'return !document.body.textContent.includes("Soirée spéciale du Nouvel An") && document.querySelectorAll(".article-card").length > 0');
  });

  await t.test('a season summary: one key per call, the title being typed stays, a failure says so', async () => {
    await openList(staff, 'Saisons');
    await waitFor(staff, 'const b = document.querySelector(\'.season-row[data-season="3"] button\'); b?.click(); return !!b;');
    await editOpenArticle(staff);
    await focus(staff, 'textarea');
    await staff.run('document.querySelector("textarea").select()');
    await type(staff, 'Les Abysses, revu');
    assert.ok(await click(staff, 'Réglages', '.ov-editor-bar button'));
    await waitFor(staff, 'return !!document.querySelector("input[aria-label=\'Code couleur hexadécimal\']")');
    const before = (await requests()).length;
    await staff.run('const i = document.querySelector("input[aria-label=\'Code couleur hexadécimal\']"); i.focus(); i.select();');
    await type(staff, ' 6B63EE');
    const saveColor = `[...document.querySelector("input[aria-label='Code couleur hexadécimal']").parentElement.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Enregistrer')`;
    await staff.run(`${saveColor}.click()`);
    await eventually(async () => (await requests()).slice(before).some((r) => r.path === '/articles/season-3' && r.method === 'GET'));
    const settings = (await requests()).slice(before).filter((r) => r.path === '/seasons/3/settings');
    assert.deepEqual(settings.map((r) => r.text), ['{"color":"#6b63ee"}']);
    assert.equal(await staff.run('return document.querySelector("textarea").value'), 'Les Abysses, revu');

    await world.script({ method: 'POST', path: '/seasons/3/settings', status: 503, body: { error: 'Indisponible' }, times: 1 });
    await staff.run('const i = document.querySelector("input[aria-label=\'Code couleur hexadécimal\']"); i.focus(); i.select();');
    await type(staff, '112233');
    await staff.run(`${saveColor}.click()`);
    await shows(staff, "Échec de l'enregistrement. Réessayez.");
    await staff.screenshotOf('editor-season-failure', { selector: 'aside [role=alert]', text: "Échec de l'enregistrement. Réessayez." });
    // At 1100 px the status shows whole beside the buttons.
    assert.equal(await staff.run('return innerWidth'), 1100);
    assert.equal(await status(staff), 'Modifications non enregistrées');
    assert.deepEqual(await staff.run(BAR_FAULTS), []);
  });

  await t.test('resetting reopens the article', async () => {
    await staff.run(`[...document.querySelectorAll('aside button')].find((b) => b.textContent.includes('Rétablir le texte')).click()`);
    await shows(staff, 'Retirer les modifications et revenir au texte d’origine ?');
    await staff.run(`[...document.querySelectorAll('aside button')].find((b) => b.textContent.trim() === 'Rétablir').click()`);
    await waitFor(staff, 'return document.querySelector("main").dataset.view === "article"');
    await waitFor(staff, 'return document.querySelector("main h1")?.textContent === "Saison 3 : Les Abysses"');
    assert.ok((await requests()).some((r) => r.method === 'DELETE' && r.path === '/articles/season-3'));
  });
});

test('hostile pasted HTML runs nothing and leaves only web addresses; a refused save keeps the edits', async (t) => {
  await openList(staff, 'Actualités');
  assert.ok(await click(staff, '+ Nouvel article'));
  await waitFor(staff, 'return !!document.querySelector(".ov-prose")?.editor');
  await focus(staff, 'textarea');
  await type(staff, 'Collage douteux');
  const players = JSON.stringify({ players: [{ uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'Alice', label: 'Gagnante', badge: 'MVP' }] });
  const html = [
    '<p>Avant <a href="javascript:window.__pwned=1">le lien</a> <a href="https://exemple.fr/ok">le bon</a></p>',
    '<img src="x" onerror="window.__pwned=2">',
    '<script>window.__pwned=3</script>',
    '<iframe src="javascript:window.__pwned=4"></iframe>',
    `<div data-ov-node="articleButton" data-attrs='{"label":"Piège","url":"javascript:window.__pwned=5"}'></div>`,
    `<div data-ov-node="articleImage" data-attrs='{"src":"data:image/png;base64,AAAA","alt":"","layout":"center"}'></div>`,
    `<div data-ov-node="articlePlayers" data-attrs='${players}'></div>`,
    '<p onclick="window.__pwned=6">Après</p>',
  ].join('');
  await body(
    staff,
    `editor.commands.focus('end');
     const data = new DataTransfer();
     data.setData('text/html', arguments[0]);
     data.setData('text/plain', 'Avant le lien Après');
     editor.view.dom.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
    html,
  );
  await waitFor(staff, 'return document.querySelector(".ov-prose").textContent.includes("Après")');
  await sleep(1000);
  assert.equal(await staff.run('return typeof window.__pwned'), 'undefined');
  const before = (await requests()).length;
  assert.ok(await click(staff, 'Enregistrer le brouillon', '.ov-editor-bar button'));
  await waitFor(staff, 'return document.querySelector(".ov-editor-bar [role=status]")?.textContent.trim() === "Enregistré"');
  const sent = JSON.parse((await requests()).slice(before).find((r) => r.method === 'POST' && r.path === '/articles').text);
  const addresses = [];
  const walk = (v) => {
    if (Array.isArray(v)) v.forEach(walk);
    else if (v && typeof v === 'object')
      for (const [k, x] of Object.entries(v)) (['href', 'src', 'url'].includes(k) && typeof x === 'string' ? addresses.push(x) : walk(x));
  };
  walk(sent.blocks);
  assert.deepEqual(addresses, ['https://exemple.fr/ok']);
  assert.deepEqual(sent.blocks.find((b) => b.t === 'players'), { t: 'players', ...JSON.parse(players) });
  assert.equal(await staff.run('return typeof window.__pwned'), 'undefined');

  await t.test('the formatting toolbar keeps inside the window', async () => {
    const words = 'Les candidatures restent ouvertes tout le mois et chaque équipe présente son projet au jury. ';
    await body(staff, 'editor.chain().focus("end").insertContent(arguments[0]).run()', Array.from({ length: 14 }, () => `<p>${words.repeat(4)}</p>`).join(''));
    // Selects the last word that both starts and ends on the first line of paragraph `n`.
    const selectLineEnd = `const p = editor.view.dom.children[arguments[0]]; p.scrollIntoView({ block: 'center' });
      const start = editor.view.posAtDOM(p, 0); let line = null, last = null;
      for (const m of p.textContent.matchAll(/\\S+/g)) {
        const a = editor.view.coordsAtPos(start + m.index), b = editor.view.coordsAtPos(start + m.index + m[0].length, -1);
        if (line === null) line = a.top;
        if (a.top !== line || b.top !== line) break;
        last = { from: start + m.index, to: start + m.index + m[0].length };
      }
      editor.chain().focus().setTextSelection(last).run();`;
    const bar = `const r = document.querySelector('[role=toolbar][aria-label="Mise en forme"]')?.getBoundingClientRect();
      return r && r.left >= 0 && r.right <= innerWidth ? { middle: r.left + r.width / 2, bottom: r.bottom, width: innerWidth } : null;`;
    const first = await body(staff, 'return [...editor.view.dom.children].findIndex((c) => c.textContent.startsWith("Les candidatures"))');
    await body(staff, selectLineEnd, first);
    await waitFor(staff, `const v = (() => { ${bar} })(); return !!v && Math.abs(v.middle - (v.width - 190)) <= 1;`);
    await staff.screenshotOf('editor-toolbar-right-edge', '[role=toolbar][aria-label="Mise en forme"]');
    await body(staff, selectLineEnd, first + 4);
    await waitFor(staff, 'return !!document.querySelector("[role=toolbar][aria-label=\'Mise en forme\']")');
    await body(staff, 'document.querySelector("main").scrollBy(0, editor.view.coordsAtPos(editor.state.selection.from).top - 60)');
    await waitFor(staff, `const v = (() => { ${bar} })(); return !!v && Math.abs(v.bottom - 130) <= 1;`);
    await staff.screenshotOf('editor-toolbar-top', '[role=toolbar][aria-label="Mise en forme"]');
  });

  await t.test('a copied players block pastes back whole', async () => {
    await body(staff, `let at = null; editor.state.doc.descendants((n, p) => { if (n.type.name === 'articlePlayers') at = p; });
      editor.chain().focus().setNodeSelection(at).run();
      window.__copied = new DataTransfer();
      editor.view.dom.dispatchEvent(new ClipboardEvent('copy', { clipboardData: window.__copied, bubbles: true, cancelable: true }));`);
    assert.match(await staff.run('return window.__copied.getData("text/html")'), /data-ov-node="articlePlayers"/);
    await body(staff, `editor.chain().focus('end').run();
      editor.view.dom.dispatchEvent(new ClipboardEvent('paste', { clipboardData: window.__copied, bubbles: true, cancelable: true }));`);
    const copies = await body(staff, 'const found = []; editor.state.doc.descendants((n) => { if (n.type.name === "articlePlayers") found.push(n.attrs.players); }); return found;');
    assert.equal(copies.length, 2);
    assert.deepEqual(copies[1], copies[0]);
  });

  await world.script({ method: 'PUT', path: '/articles/{slug}', status: 403, body: { error: 'Réservé au staff.' }, times: 1 });
  await body(staff, 'editor.commands.focus("end")');
  await type(staff, ' encore');
  assert.ok(await click(staff, 'Enregistrer le brouillon', '.ov-editor-bar button'));
  await waitFor(staff, 'return document.querySelector(".ov-editor-bar [role=status]")?.textContent.trim() === "Réservé au staff."');
  assert.equal(await staff.run('return document.querySelector("textarea").value'), 'Collage douteux');
  assert.match(await body(staff, 'return editor.state.doc.textContent'), / encore$/);
  await staff.screenshotOf('editor-refused-save', { selector: '.ov-editor-bar [role=status]', text: 'Réservé au staff.' });
  assert.ok(await click(staff, '← Retour'));
  assert.ok(await click(staff, 'Quitter sans enregistrer'));
  await waitFor(staff, 'return document.querySelector("main").dataset.view !== "editor"');
});

// Where the editor draws its picture, against the article's own image rules: in pixels, its
// picture against the body's text column, its frame against the picture, and the text beside it.
const IMAGE_BOX = `const prose = document.querySelector('.ov-editor .ov-prose').getBoundingClientRect();
  const box = document.querySelector('.ov-prose [data-ov-node=articleImage]');
  const frame = box.getBoundingClientRect(), img = box.querySelector('img').getBoundingClientRect();
  const line = (() => { const range = document.createRange(); range.selectNodeContents(box.nextElementSibling); return range.getClientRects()[0]; })();
  const root = parseFloat(getComputedStyle(document.documentElement).fontSize);
  return {
    layout: box.dataset.layout, float: getComputedStyle(box).float, text: prose.width, rem: root,
    img: { left: img.left - prose.left, right: prose.right - img.right, width: img.width, height: img.height },
    frame: Math.max(Math.abs(frame.left - img.left), Math.abs(frame.right - img.right), Math.abs(frame.top - img.top), Math.abs(frame.bottom - img.bottom)),
    selected: box.classList.contains('ProseMirror-selectednode'),
    beside: { left: line.left - img.right, right: img.left - line.right, top: line.top - img.top },
  };`;

// What differs from the article's rules, for a picture measured by IMAGE_BOX (1.5 px of slack).
function imageFaults(m) {
  const near = (a, b) => Math.abs(a - b) <= 1.5;
  const faults = [];
  const width = { full: m.text, center: Math.min(m.text, 30 * m.rem), left: Math.min(0.4 * m.text, 20 * m.rem), right: Math.min(0.4 * m.text, 20 * m.rem), portrait: Math.min(0.3 * m.text, 15 * m.rem) }[m.layout];
  // The frame's 1 px border takes its share of the width the rules give the box.
  if (!near(m.img.width, width - 2)) faults.push(`width ${m.img.width}, not ${(width - 2).toFixed(1)}`);
  if (m.layout === 'center' && !near(m.img.left, m.img.right)) faults.push(`not centred: ${m.img.left} | ${m.img.right}`);
  if (['full', 'left'].includes(m.layout) && !near(m.img.left, 1)) faults.push(`not at the left: ${m.img.left}`);
  if (['right', 'portrait'].includes(m.layout) && !near(m.img.right, 1)) faults.push(`not at the right: ${m.img.right}`);
  const float = { left: 'left', right: 'right', portrait: 'right' }[m.layout] ?? 'none';
  if (m.float !== float) faults.push(`float ${m.float}, not ${float}`);
  // The text passes beside a floating picture, on its first line already.
  if (float === 'left' && !(m.beside.left > 0 && m.beside.top < m.img.height)) faults.push(`text not beside: ${JSON.stringify(m.beside)}`);
  if (float === 'right' && !(m.beside.right > 0 && m.beside.top < m.img.height)) faults.push(`text not beside: ${JSON.stringify(m.beside)}`);
  if (m.layout === 'portrait' && !near(m.img.height, (m.img.width * 4) / 3)) faults.push(`not 3:4: ${m.img.width} × ${m.img.height}`);
  if (!m.selected || m.frame > 1.5) faults.push(`frame ${m.frame} px off the picture (selected: ${m.selected})`);
  return faults;
}

test('each picture layout shows in the editor as the article draws it, framed around the picture', async () => {
  await staff.resize(1280, 900);
  const words = 'La saison avance et chaque semaine apporte son lot de surprises pour les joueurs comme pour le public. ';
  const paragraph = (n) => ({ t: 'paragraph', children: [{ t: 'text', text: words.repeat(n) }] });
  const picture = { t: 'image', src: `${world.base}/content/images/chateau.png`, alt: 'Le château', layout: 'full' };
  const made = await staff.invoke('create_article', { article: { title: 'Les cinq mises en page', image: null, blocks: [paragraph(2), picture, paragraph(12), paragraph(3)], card: null } });
  assert.ok(made.ok, JSON.stringify(made.err));
  await editFromArchive(staff, 'Les cinq mises en page');
  await waitFor(staff, 'return document.querySelector(".ov-prose [data-ov-node=articleImage] img")?.naturalWidth > 0');
  const select = () =>
    body(staff, `let at = null; editor.state.doc.descendants((n, p) => { if (n.type.name === 'articleImage') at = p; });
      editor.chain().focus().setNodeSelection(at).run();
      document.querySelector('.ov-prose [data-ov-node=articleImage]').scrollIntoView({ block: 'center' });`);
  const seen = {};
  for (const [label, layout] of [['Pleine largeur', 'full'], ['Centrée', 'center'], ['À gauche', 'left'], ['À droite', 'right'], ['Portrait', 'portrait']]) {
    await select();
    await waitFor(staff, 'return !!document.querySelector("[role=toolbar][aria-label=\'Bloc sélectionné\']")');
    assert.ok(await click(staff, label, '[aria-label="Bloc sélectionné"] button'), label);
    await waitFor(staff, 'return document.querySelector(".ov-prose [data-ov-node=articleImage]")?.dataset.layout === arguments[0]', layout);
    await select();
    await waitFor(staff, 'return !!document.querySelector(".ov-prose .ProseMirror-selectednode img")?.complete');
    await staff.screenshotOf(`editor-image-${layout}`, '.ov-prose .ProseMirror-selectednode');
    // The picture's own toolbar stays whole in the window, wherever the layout puts the picture.
    const bar = await staff.run('const r = document.querySelector("[aria-label=\'Bloc sélectionné\']").getBoundingClientRect(); return { left: r.left, right: r.right, width: innerWidth };');
    const cut = bar.left < 0 || bar.right > bar.width ? [`toolbar ${Math.round(bar.left)}–${Math.round(bar.right)} outside 0–${bar.width}`] : [];
    seen[layout] = [...imageFaults(await staff.run(IMAGE_BOX)), ...cut];
  }
  assert.deepEqual(seen, { full: [], center: [], left: [], right: [], portrait: [] });
  // The last layout is what the article keeps.
  const before = (await requests()).length;
  assert.ok(await click(staff, 'Enregistrer le brouillon', '.ov-editor-bar button'));
  await waitFor(staff, 'return document.querySelector(".ov-editor-bar [role=status]")?.textContent.trim() === "Enregistré"');
  const saved = JSON.parse((await requests()).slice(before).find((r) => r.method === 'PUT').text);
  assert.deepEqual(saved.blocks.find((b) => b.t === 'image'), { ...picture, layout: 'portrait' });
  assert.ok(await click(staff, '← Retour'));
  await waitFor(staff, 'return document.querySelector("main").dataset.view !== "editor"');
});

test('a 300-block body takes a 1 MiB paste, stays editable and saves whole', async () => {
  const paragraphs = Array.from({ length: 300 }, (_, i) => ({ t: 'paragraph', children: [{ t: 'text', text: `Paragraphe ${i + 1}` }] }));
  const made = await staff.invoke('create_article', { article: { title: 'Le long article', image: null, blocks: paragraphs, card: null } });
  assert.ok(made.ok, JSON.stringify(made.err));
  await editFromArchive(staff, 'Le long article');
  assert.equal(await body(staff, 'return editor.state.doc.childCount'), 300);
  // 1 MiB of plain text: 1024 lines of 1023 characters and a line break.
  const line = 'Une ligne collee depuis un tres long document de la communaute. '.repeat(16).slice(0, 1022) + '.';
  const lines = 1024;
  await body(staff, 'editor.commands.focus("end")');
  await keys(staff, [END, ENTER]);
  await body(
    staff,
    `const data = new DataTransfer();
     data.setData('text/plain', (arguments[0] + '\\n').repeat(arguments[1]));
     editor.view.dom.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
    line,
    lines,
  );
  await waitFor(staff, 'return document.querySelector(".ov-prose").editor.state.doc.childCount >= 300 + arguments[0]', lines);
  await body(staff, 'editor.commands.focus("end")');
  await type(staff, ' fin');
  assert.match(await body(staff, 'return editor.state.doc.lastChild.textContent'), / fin$/);
  const before = (await requests()).length;
  assert.ok(await click(staff, 'Enregistrer le brouillon', '.ov-editor-bar button'));
  // A megabyte of JSON takes its time through a sanitizer build of the core.
  await eventually(() => staff.run('return document.querySelector(".ov-editor-bar [role=status]")?.textContent.trim() === "Enregistré"'), {
    tries: 600,
    every: 200,
  });
  const saved = (await requests()).slice(before).find((r) => r.method === 'PUT');
  const blocks = JSON.parse(saved.text).blocks;
  const text = blocks.map((b) => b.children.map((c) => c.text).join('')).join('\n');
  assert.equal(blocks.length >= 300 + 1, true);
  assert.deepEqual(blocks.slice(0, 300), paragraphs);
  assert.equal(text.split(line).length - 1, lines);
  assert.ok(text.endsWith(' fin'));
  await staff.screenshotOf('editor-long-article-saved', { selector: '.ov-editor-bar [role=status]', text: 'Enregistré' });
});

function welcomePicture() {
  return JSON.parse(readFileSync(new URL('../kit/content/images.json', import.meta.url), 'utf8')).welcome.url.split('/').pop();
}
