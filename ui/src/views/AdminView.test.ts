// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { deferred, fakeBridge, reject, removeFakeBridge, settle } from '../test/fakeBridge';
import { DRAG_EVENTS } from '../lib/bridge';
import { clearToasts, toastList } from '../lib/stores/toasts';
import { get } from 'svelte/store';
import AdminView from './AdminView.svelte';
import type { AdminModpack } from '../lib/admin/publication';

afterEach(() => {
  removeFakeBridge();
  clearToasts();
  vi.restoreAllMocks();
});

const mod = (id: string, name: string, audience = 'all', compatible: boolean | null = true, updateChannel: string | null = 'any') => ({
  id,
  name,
  version: '1.0',
  file: `${id}.jar`,
  size: 2048,
  audience,
  compatible,
  minecraft: '1.21.1',
  updateChannel,
});

function modpack(over: Partial<AdminModpack> = {}): AdminModpack {
  return {
    draft: {
      minecraftVersion: '1.21.1',
      mods: [mod('sodium', 'Sodium', 'all', true, 'release'), mod('iris', '<img src=x onerror=alert(1)>', 'all', null), mod('worldedit', 'WorldEdit', 'host')],
    },
    configs: [
      { path: 'sodium-options.toml', content: '[general]\n# aide\ntitle = "a\\nb"\n' },
      { path: 'misc.txt', content: 'x=1' },
    ],
    dependencyIssues: [],
    release: { version: '1.4.2', minecraftVersion: '1.21.1', fabricLoaderVersion: '0.16.5' },
    beta: { version: '1.5.0-beta.1', minecraftVersion: '1.21.1', fabricLoaderVersion: '0.16.9' },
    unpublished: { beta: true, release: true },
    versioning: {
      defaultBeta: true,
      defaultBump: 'minor',
      hasRelease: true,
      options: {
        patch: { beta: '1.4.3-beta.1', release: '1.4.3' },
        minor: { beta: '1.5.0-beta.2', release: '1.5.0' },
        major: { beta: '2.0.0-beta.1', release: '2.0.0' },
      },
    },
    ...over,
  } as AdminModpack;
}

const servers = [
  { id: 's1', name: 'Château', address: 'play.orvelle.fr', restricted: false, requiresLauncher: true },
  { id: 's2', name: 'Coulisses', address: 'c.orvelle.fr', restricted: true, requiresLauncher: true },
  { id: 's3', name: 'Test', address: '127.0.0.1', restricted: true, requiresLauncher: false },
];

function world(over: Record<string, unknown> = {}) {
  return fakeBridge({
    admin_get_modpack: modpack(),
    admin_get_minecraft_versions: { versions: [{ id: '1.21.1', type: 'release' }] },
    admin_get_servers: { servers },
    admin_signing_status: { publicKey: null },
    admin_get_resourcepack: { mode: 'auto', url: null },
    admin_get_launcher_history: { entries: [] },
    admin_devices_signing_key: { publicKey: null },
    get_login_images: [],
    get_welcome_image: null,
    admin_update_servers: (a: Record<string, unknown>) => ({ servers: a.servers }),
    ...over,
  });
}

async function open(over: Record<string, unknown> = {}) {
  const bridge = world(over);
  const onPublished = vi.fn();
  render(AdminView, { onPublished });
  await settle(30);
  return { bridge, onPublished };
}

const OPENING = [
  'admin_get_modpack',
  'admin_get_servers',
  'admin_signing_status',
  'admin_get_resourcepack',
  'admin_get_launcher_history',
  'admin_devices_signing_key',
  'get_login_images',
  'get_welcome_image',
];

describe('AdminView opening', () => {
  it('reads its eight items in order and shows the empty texts of thin answers', async () => {
    const { bridge } = await open();
    expect(bridge.names().filter((n) => n !== 'admin_get_minecraft_versions')).toEqual(OPENING);
    expect(bridge.callsOf('admin_get_minecraft_versions')[0].args).toEqual({ snapshots: false });
    for (const text of [
      'Aucune version du launcher publiée.',
      'Aucune image : la photo intégrée (le hall) est utilisée.',
      'Aucune image : la photo intégrée (la cour) est utilisée.',
      'Aucune clé de signature sur cet ordinateur.',
      "Aucune adresse déclarée pour l'instant : aucun pack n'est distribué.",
    ])
      expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText(/Non configurée : renseignez/)).toBeTruthy();
  });

  it('stops at the first failure and keeps what was read', async () => {
    const { bridge } = await open({ admin_get_resourcepack: reject({ kind: 'forbidden', message: 'Réservé au staff.' }) });
    expect(bridge.names().filter((n) => n !== 'admin_get_minecraft_versions')).toEqual(OPENING.slice(0, 4));
    expect(screen.getByRole('alert').textContent).toBe('Réservé au staff.');
    expect(screen.getByText('Serveurs (3)')).toBeTruthy();
  });

  it('shows hostile names as text', async () => {
    await open();
    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeTruthy();
    expect(document.querySelector('img[src="x"]')).toBeNull();
  });
});

describe('AdminView failures', () => {
  // The red box sits under the page title: a staff member working lower down does not see it,
  // so a failure is then announced by a notification too.
  it.each([
    ['scrolled past the top', -300, true],
    ['cut by the top edge', -20, true],
    ['below the window', 2000, true],
    ['in sight', 120, false],
  ])('a failure whose box is %s: notified %s', async (_, top, notified) => {
    await open({ admin_get_history: reject({ kind: 'service', message: 'Service en maintenance.' }) });
    vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
      const y = this.getAttribute('role') === 'alert' ? top : 0;
      const h = this.getAttribute('role') === 'alert' ? 46 : 0;
      return { x: 0, y, left: 0, top: y, right: 600, bottom: y + h, width: 600, height: h, toJSON() {} } as DOMRect;
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Historique des versions' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Service en maintenance.');
    expect(get(toastList).map(({ message, tone }) => ({ message, tone }))).toEqual(
      notified ? [{ message: 'Service en maintenance.', tone: 'danger' }] : [],
    );
  });
});

describe('AdminView publication', () => {
  it('confirms, publishes with the choices, resets them and calls onPublished', async () => {
    const { bridge, onPublished } = await open({ admin_publish: modpack({ unpublished: { beta: false, release: true } }) });
    expect(screen.getByText('● Modifications non publiées')).toBeTruthy();
    expect(screen.getByText('Release 1.4.2')).toBeTruthy();
    await fireEvent.click(screen.getByRole('switch', { name: 'Publier en bêta' }));
    expect(screen.getByText('Release (tous)')).toBeTruthy();
    expect(document.querySelector('[data-next-version]')!.textContent).toBe('1.5.0');
    await fireEvent.click(screen.getByRole('button', { name: 'Publier' }));
    expect(screen.getByText(/^Publier la version 1.5.0 pour tous \(Minecraft 1.21.1, 3 mods\)/)).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Confirmer la publication' }));
    await settle();
    expect(bridge.callsOf('admin_publish')[0].args).toEqual({ beta: false, bump: 'minor' });
    expect(onPublished).toHaveBeenCalledTimes(1);
    // Back to the default (beta): nothing for beta, an unpublished release.
    expect(screen.getByText('● Bêta pas encore publiée pour tous')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Publier' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('the confirmation lists what changes against what the channel last received, names set apart', async () => {
    const published = (id: string, name: string, version = '1.0', audience = 'all') => ({ id, name, version, audience });
    const v = modpack({
      release: {
        version: '1.4.2',
        minecraftVersion: '1.21.1',
        fabricLoaderVersion: '0.16.5',
        mods: [published('sodium', 'Sodium', '0.5'), published('iris', 'Iris', '1.0', 'staff'), published('\u202Eold', '\u202Eold')],
      },
    });
    await open({ admin_get_modpack: v });
    await fireEvent.click(screen.getByRole('switch', { name: 'Publier en bêta' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Publier' }));
    const changes = document.querySelector('[data-publication-changes]')!;
    expect([...changes.querySelectorAll('li')].map((li) => li.textContent)).toEqual([
      'Ajoutés : WorldEdit',
      'Retirés : \u202Eold',
      `Modifiés : Sodium (\u20680.5\u2069 → \u20681.0\u2069), <img src=x onerror=alert(1)> (Staff → Tous)`,
    ]);
    expect(changes.textContent).toContain('Par rapport à la release 1.4.2 :');
    expect([...changes.querySelectorAll('bdi')].map((b) => b.textContent)).toEqual(['WorldEdit', '\u202Eold', 'Sodium', '<img src=x onerror=alert(1)>']);
    expect(changes.querySelector('img')).toBeNull();
  });

  it('a mod row sets its name, version and file apart', async () => {
    await open();
    expect([...document.querySelectorAll('[data-mod=sodium] bdi')].map((b) => b.textContent)).toEqual(['Sodium', '1.0', 'sodium.jar']);
  });

  it('the confirmation says so when the mods are those already published, and says nothing when the view does not list them', async () => {
    const v = modpack();
    v.beta!.mods = v.draft.mods.map(({ id, name, version, audience }) => ({ id, name, version, audience }));
    await open({ admin_get_modpack: v });
    await fireEvent.click(screen.getByRole('button', { name: 'Publier' }));
    expect(document.querySelector('[data-publication-changes]')!.textContent!.trim()).toBe('Mêmes mods que la bêta 1.5.0-beta.1.');
    cleanup();
    await open();
    await fireEvent.click(screen.getByRole('button', { name: 'Publier' }));
    expect(document.querySelector('[data-publication-changes]')).toBeNull();
  });

  it('shows the blocking message instead of the form and no change type without a release', async () => {
    await open({
      admin_get_modpack: modpack({
        draft: { minecraftVersion: '1.21.1', mods: [mod('a', 'Alpha', 'all', false)] },
      }),
    });
    expect(screen.getByText('Incompatible avec Minecraft 1.21.1 : \u2068Alpha\u2069.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Publier' })).toBeNull();
  });

  it('offers no change type without an earlier release', async () => {
    const v = modpack();
    v.versioning!.hasRelease = false;
    await open({ admin_get_modpack: v });
    expect(screen.queryByText('Type de changement')).toBeNull();
  });

  it('a failed publication keeps the confirmation and shows the message', async () => {
    await open({ admin_publish: reject({ kind: 'service', message: 'Service indisponible (503).' }) });
    await fireEvent.click(screen.getByRole('button', { name: 'Publier' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Confirmer la publication' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('Service indisponible (503).');
    expect(screen.getByRole('button', { name: 'Confirmer la publication' })).toBeTruthy();
  });
});

describe('AdminView mods', () => {
  it('applies every update without ids, one with its id, then checks silently; a new view clears the badges', async () => {
    const report = {
      fabric: { minecraftVersion: '1.21.1', latest: '0.16.9', published: '0.16.5' },
      mods: [
        { id: 'sodium', status: 'update', latest: { version: '0.6.0', type: 'beta', minecraft: ['1.21', '1.21.1'] } },
        { id: 'iris', status: 'unknown' },
      ],
    };
    const { bridge } = await open({
      admin_check_updates: report,
      admin_apply_updates: { view: modpack(), updated: ['Sodium'], errors: ['iris : introuvable'] },
      admin_remove_mod: modpack(),
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Vérifier les mises à jour' }));
    await settle();
    expect(screen.getByText('Hors Modrinth')).toBeTruthy();
    expect(document.querySelector('[data-loader-line]')!.textContent).toContain('(publié : 0.16.5, la prochaine publication prendra la nouvelle)');
    await fireEvent.click(screen.getByRole('button', { name: 'Mettre à jour 0.6.0 (beta)' }));
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: 'Tout mettre à jour (1)' }));
    await settle();
    const applied = bridge.callsOf('admin_apply_updates').map((c) => c.args);
    expect(applied).toEqual([{ ids: ['sodium'] }, {}]);
    expect('ids' in applied[1]).toBe(false);
    expect(bridge.callsOf('admin_check_updates')).toHaveLength(3);
    expect(screen.getByText('iris : introuvable')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Retirer Sodium' }));
    await settle();
    expect(screen.queryByText('Hors Modrinth')).toBeNull();
    expect(document.querySelector('[data-loader-line]')).toBeNull();
  });

  it('a drop sends the paths with the current tab, a drop while busy is ignored, a null answer changes nothing', async () => {
    const pending = deferred();
    const { bridge } = await open({ admin_add_mods: () => pending.promise });
    expect(bridge.listeners(DRAG_EVENTS.drop)).toBe(1);
    await fireEvent.click(screen.getByRole('tab', { name: /Hosts/ }));
    bridge.emit(DRAG_EVENTS.drop, { paths: ['/tmp/a.jar', '/tmp/b.zip'] });
    bridge.emit(DRAG_EVENTS.drop, { paths: ['/tmp/c.jar'] });
    await settle();
    expect(bridge.callsOf('admin_add_mods').map((c) => c.args)).toEqual([{ paths: ['/tmp/a.jar', '/tmp/b.zip'], audience: 'host' }]);
    pending.resolve(null);
    await settle();
    expect(screen.getByText('WorldEdit')).toBeTruthy();
    bridge.emit(DRAG_EVENTS.drop, { paths: [] });
    await settle();
    expect(bridge.callsOf('admin_add_mods')).toHaveLength(1);
  });

  it('attaches configuration files and saves an edited field keeping its escapes', async () => {
    const { bridge } = await open({ admin_save_config: modpack() });
    await fireEvent.click(screen.getByRole('button', { name: 'Configurer' }));
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('aide')).toBeTruthy();
    const field = within(dialog).getByRole('textbox', { name: 'title' }) as HTMLInputElement;
    expect(field.value).toBe('a\\nb');
    await fireEvent.input(field, { target: { value: 'a\\nbc' } });
    await fireEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    await settle();
    expect(bridge.callsOf('admin_save_config')[0].args).toEqual({ path: 'sodium-options.toml', content: '[general]\n# aide\ntitle = "a\\nbc"\n' });
  });
});

describe('AdminView servers', () => {
  it('trims an edited name on commit and sends nothing per keystroke', async () => {
    const { bridge } = await open();
    const name = screen.getAllByRole('textbox', { name: 'Nom du serveur' })[1] as HTMLInputElement;
    await fireEvent.input(name, { target: { value: '  Événement  ' } });
    expect(bridge.callsOf('admin_update_servers')).toHaveLength(0);
    await fireEvent.change(name);
    await settle();
    const sent = bridge.callsOf('admin_update_servers')[0].args.servers as { name: string }[];
    expect(sent.map((s) => s.name)).toEqual(['Château', 'Événement', 'Test']);
  });

  it('holds an incomplete new server, then sends it last without id', async () => {
    const { bridge } = await open();
    await fireEvent.click(screen.getByRole('button', { name: 'Ajouter un serveur' }));
    const names = screen.getAllByRole('textbox', { name: 'Nom du serveur' });
    await fireEvent.input(names[3], { target: { value: 'Nouveau' } });
    await fireEvent.change(names[3]);
    await settle();
    expect(bridge.callsOf('admin_update_servers')).toHaveLength(0);
    expect(screen.getByText("Renseignez le nom et l'adresse de chaque serveur pour enregistrer.")).toBeTruthy();
    const address = screen.getAllByRole('textbox', { name: 'Adresse du serveur' })[3];
    await fireEvent.input(address, { target: { value: 'neuf.orvelle.fr' } });
    await fireEvent.change(address);
    await settle();
    const sent = bridge.callsOf('admin_update_servers')[0].args.servers as Record<string, unknown>[];
    expect(sent[3]).toEqual({ name: 'Nouveau', address: 'neuf.orvelle.fr', restricted: false, requiresLauncher: false });
    expect('id' in sent[3]).toBe(false);
  });

  it('"Bouton Jouer" moves the third to the top; deletion takes two presses and blur cancels', async () => {
    const { bridge } = await open();
    const plays = screen.getAllByRole('switch').filter((s) => s.closest('span')?.textContent?.includes('Bouton Jouer'));
    await fireEvent.click(plays[2]);
    await settle();
    expect((bridge.callsOf('admin_update_servers')[0].args.servers as { id: string }[]).map((s) => s.id)).toEqual(['s3', 's1', 's2']);
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer Coulisses' }));
    const confirm = screen.getByRole('button', { name: 'Confirmer la suppression de Coulisses' });
    await fireEvent.blur(confirm);
    expect(screen.getByRole('button', { name: 'Supprimer Coulisses' })).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer Coulisses' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Confirmer la suppression de Coulisses' }));
    await settle();
    expect((bridge.callsOf('admin_update_servers')[1].args.servers as { id: string }[]).map((s) => s.id)).toEqual(['s3', 's1']);
  });
});

describe('AdminView keys and pack', () => {
  it('creates the signing key and saves the resource pack address trimmed', async () => {
    const { bridge } = await open({
      admin_signing_generate: { publicKey: 'CLEPUBLIQUE=' },
      admin_update_resourcepack: (a: Record<string, unknown>) => a,
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Créer ma clé de signature' }));
    await settle();
    expect(screen.getByText('CLEPUBLIQUE=')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Créer ma clé de signature' })).toBeNull();
    await fireEvent.click(screen.getByRole('switch', { name: 'Adresse saisie manuellement' }));
    const address = screen.getByRole('textbox', { name: 'Adresse du resource pack' });
    await fireEvent.input(address, { target: { value: '  http://x:8080/p.zip ' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await settle();
    expect(bridge.callsOf('admin_update_resourcepack')[0].args).toEqual({ mode: 'manual', url: 'http://x:8080/p.zip' });
    expect(screen.getByText('Enregistré.')).toBeTruthy();
    await fireEvent.input(address, { target: { value: 'http://y' } });
    await waitFor(() => expect(screen.queryByText('Enregistré.')).toBeNull());
  });

  it('disables "Ajouter une image" at five sign-in images', async () => {
    const images = Array.from({ length: 5 }, (_, i) => ({ id: `i${i}`, url: `https://img.test/${i}.png`, bytes: 10 }));
    await open({ get_login_images: images });
    expect((screen.getByRole('button', { name: 'Ajouter une image' }) as HTMLButtonElement).disabled).toBe(true);
  });
});
