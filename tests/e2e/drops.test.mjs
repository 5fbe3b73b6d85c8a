// Files dragged from another program onto the real window, as a person drags them: a drop
// does one thing. The Java field takes the file's path; the settings view adds a jar as a
// personal mod; no field and no article takes the file's address as text.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { eventually } from './launcher.mjs';
import { World, click, dragFilesOnto, middleOf, waitFor } from './world.mjs';

const JAVA = 'input[placeholder^="Vide : Java"]';
const GAME_DIR = 'input[placeholder^="Vide : dossier"]';

let world;
let staff;
before(async () => {
  world = await new World().start();
  staff = await world.signedIn('staff');
});
after(async () => {
  await staff?.stop();
  await world?.stop();
});

// Drops the files at the element's middle; resolves once the page has had the shell's drop and
// a frame has been drawn after it.
async function dropOn(l, selector, files) {
  await l.run(`window.__drops = 0;
    window.__stopDrops?.();
    window.__stopDrops = window.orvelle.listen('shell://drag-drop', () => window.__drops++);`);
  await dragFilesOnto(l, files, await middleOf(l, selector));
  await waitFor(l, 'return window.__drops === 1');
  await l.run('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
}

const fieldValues = (l) => l.run('return [...document.querySelectorAll("input, textarea")].map((f) => f.value)');
const modsHeading = 'return document.querySelector(".personal-mods h2")?.textContent';

test('on the settings view, a file dropped on the Java field becomes its path, and is no personal mod', async () => {
  await waitFor(staff, 'return document.querySelector("[data-testid=account-name]")?.innerText === "Lucien_Mod"');
  assert.ok(await click(staff, 'Paramètres', 'button'));
  await waitFor(staff, 'return !!document.querySelector(arguments[0])', JAVA);
  await waitFor(staff, `${modsHeading} === "Mods personnels (0)"`);
  const java = join(staff.root, 'jdk-21', 'bin', 'java');
  mkdirSync(join(staff.root, 'jdk-21', 'bin'), { recursive: true });
  writeFileSync(java, '#!/bin/sh\n');

  await dropOn(staff, JAVA, [java]);
  assert.equal(await eventually(() => staff.run('return document.querySelector(arguments[0]).value', JAVA)), java);
  assert.equal(await staff.run(modsHeading), 'Mods personnels (0)');
  assert.deepEqual(await staff.invoke('list_personal_mods'), { ok: [] });
  assert.ok(!(await fieldValues(staff)).some((value) => value.includes('file:')), (await fieldValues(staff)).join(' | '));
  await staff.screenshotOf('drop-on-java-field', JAVA);

  // It is the player's choice as if typed: saved as the path.
  assert.ok(await click(staff, 'Enregistrer'));
  await waitFor(staff, 'return document.body.textContent.includes("Paramètres enregistrés.")');
  assert.equal((await staff.invoke('get_settings')).ok.javaPath, java);
});

test('on the settings view, a jar dropped away from the path fields is added as a personal mod, and no field takes it', async () => {
  const jar = join(staff.root, 'sodium-extra.jar');
  writeFileSync(jar, 'jar');
  const before = await fieldValues(staff);
  await dropOn(staff, 'main h1', [jar]);
  await waitFor(staff, `${modsHeading} === "Mods personnels (1)"`);
  assert.deepEqual((await staff.invoke('list_personal_mods')).ok.map((mod) => mod.file), ['sodium-extra.jar']);
  assert.deepEqual(await fieldValues(staff), before);
  assert.equal(await staff.run('return document.querySelector(arguments[0]).value', GAME_DIR), '');
  await staff.run('document.querySelector(".personal-mods").scrollIntoView({ block: "center" })');
  await staff.screenshotOf('drop-on-settings', { selector: '.personal-mods', text: 'sodium-extra.jar' });
});

test('in the editor, a file dropped on the article leaves its text as it was', async () => {
  assert.ok(await click(staff, 'Actualités', 'nav button'));
  await waitFor(staff, `const b = [...document.querySelectorAll('button')].find((b) => b.textContent.includes('+ Nouvel article'));
    b?.click(); return !!b;`);
  await waitFor(staff, 'return !!document.querySelector(".ov-prose")?.editor');
  await staff.run(`const editor = document.querySelector('.ov-prose').editor;
    editor.commands.insertContent('Le texte de l’article.');`);
  const file = join(staff.root, 'notes du joueur.txt');
  writeFileSync(file, 'notes');

  await dropOn(staff, '.ov-prose', [file]);
  assert.equal(await staff.run('return document.querySelector(".ov-prose").textContent'), 'Le texte de l’article.');
  assert.equal(await staff.run('return document.querySelector("textarea").value'), '');
  assert.equal(await staff.run('return location.href'), 'ov://localhost/');
  await staff.screenshotOf('drop-on-editor', { selector: '.ov-prose', text: 'Le texte' });
});
