// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import articles from '../../../tests/kit/content/articles.json';
import hostile from '../../../tests/kit/content/hostile-article.json';
import { fakeBridge, reject, removeFakeBridge } from '../test/fakeBridge';
import { gameStore } from '../lib/stores/game';
import ArticleView from './ArticleView.svelte';
import CrashDialog from './CrashDialog.svelte';
import SettingsView from './SettingsView.svelte';

afterEach(() => removeFakeBridge());

const bySlug = (slug: string) => articles.articles.find((a) => a.slug === slug)!;
const view = (slug: string, over: Record<string, unknown> = {}) => {
  const props = { slug, onBack: vi.fn(), onEdit: vi.fn(), onPublicationChange: vi.fn(), ...over };
  return { props, ...render(ArticleView, props) };
};

describe('ArticleView', () => {
  it('the hostile article: no javascript link nor button, nothing drawn as HTML', async () => {
    const bridge = fakeBridge({ get_article: hostile, open_external: null });
    const { container } = view('article-piege');
    await waitFor(() => expect(container.querySelector('.ov-article')).toBeTruthy());
    const hrefs = [...container.querySelectorAll('a')].map((a) => a.getAttribute('href'));
    expect(hrefs.every((h) => h?.startsWith('http://') || h?.startsWith('https://'))).toBe(true);
    expect(container.querySelector('script')).toBeNull();
    expect([...container.querySelectorAll('button')].some((b) => /javascript|data:/i.test(b.textContent ?? ''))).toBe(false);
    for (const a of container.querySelectorAll('a')) await fireEvent.click(a);
    expect(bridge.calls.filter((c) => c.name === 'open_external').every((c) => /^https?:\/\//.test(String(c.args.url)))).toBe(true);
  });

  it('the every-block article renders each block kind and hands links to open_external', async () => {
    const bridge = fakeBridge({ get_article: bySlug('guide-de-la-saison-4'), open_external: null });
    const { container } = view('guide-de-la-saison-4');
    await waitFor(() => expect(container.querySelector('.ov-prose')).toBeTruthy());
    for (const sel of ['h2', 'h3', 'ol', 'ul', 'blockquote', 'hr', 'figure.ov-img-box', 'strong', 'em', 'code', 'br'])
      expect(container.querySelector(sel), sel).toBeTruthy();
    const link = container.querySelector('.ov-prose a')!;
    await fireEvent.click(link);
    expect(bridge.calls.some((c) => c.name === 'open_external' && c.args.url === link.getAttribute('href'))).toBe(true);
    expect(bridge.calls[0]).toEqual({ name: 'get_article', args: { slug: 'guide-de-la-saison-4', countView: true } });
  });

  it('publishing a news draft reads it again under the slug answered, with "Dépublier"', async () => {
    const draft = { ...bySlug('brouillon-soiree-speciale'), canPublish: true, canEdit: true };
    const published = { ...draft, slug: 'soiree-speciale', draft: false, views: 0 };
    const bridge = fakeBridge({
      get_article: ({ slug }) => (slug === 'soiree-speciale' ? published : draft),
      set_article_published: 'soiree-speciale',
    });
    const { props } = view(draft.slug);
    await fireEvent.click(await screen.findByRole('button', { name: 'Publier' }));
    expect(screen.getByText('Publier cet article pour tous les joueurs ?')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Publier' }));
    await screen.findByRole('button', { name: 'Dépublier' });
    expect(bridge.calls.at(-1)).toEqual({ name: 'get_article', args: { slug: 'soiree-speciale', countView: false } });
    expect(props.onPublicationChange).toHaveBeenCalledOnce();
  });

  it('a failed removal says "Échec. Réessayez." and keeps the question; "delete" goes back', async () => {
    const article = { ...bySlug('tournoi-de-noel'), canPublish: true, removable: 'delete' };
    const bridge = fakeBridge({ get_article: article, delete_article: reject({ kind: 'network', message: 'x' }) });
    const { props } = view(article.slug);
    await fireEvent.click(await screen.findByRole('button', { name: 'Supprimer' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    await screen.findByText('Échec. Réessayez.');
    expect(screen.getByText('Supprimer définitivement cet article ?')).toBeTruthy();
    bridge.answer({ delete_article: null });
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    await waitFor(() => expect(props.onBack).toHaveBeenCalledOnce());
  });

  it('a missing article says so', async () => {
    fakeBridge({ get_article: reject({ kind: 'not_found', message: 'x' }) });
    view('nulle-part');
    await screen.findByText('Cet article est introuvable ou indisponible pour le moment.');
  });
});

const SETTINGS = {
  ramMinMb: 3072, ramMaxMb: 4096, jvmArgs: '', javaPath: null, fullscreen: false, windowWidth: 1600, windowHeight: 900,
  autoConnect: true, minimizeWhilePlaying: false, openLogsOnLaunch: false, gameDir: null, betaChannel: false,
  personalModsEnabled: true, staffRank: null, importOffered: false,
};

describe('SettingsView', () => {
  const setup = (save: unknown) =>
    fakeBridge({
      get_settings: SETTINGS,
      save_settings: save,
      get_game_status: { install: 'ready', phase: 'idle', revision: 1, installedRevision: 1, version: null, installedVersion: null, minecraftVersion: null, message: null },
      detect_import_sources: [],
    });

  it('lowering the maximum lowers the start; saved as 2048 both', async () => {
    const bridge = setup(({ settings }: Record<string, unknown>) => settings);
    render(SettingsView, { isStaff: false });
    const max = await screen.findByRole('slider', { name: 'Mémoire maximale' });
    await fireEvent.input(max, { target: { value: '2048' } });
    expect(screen.getAllByText('2 Go')).toHaveLength(2);
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await screen.findByText('Paramètres enregistrés.');
    const saved = bridge.calls.find((c) => c.name === 'save_settings')!.args.settings as Record<string, unknown>;
    expect([saved.ramMinMb, saved.ramMaxMb, saved.staffRank]).toEqual([2048, 2048, null]);
    expect(screen.queryByText('Mods personnels (0)')).toBeNull();
  });

  it('a failed save shows its text and keeps the working copy', async () => {
    setup(reject({ kind: 'io', message: 'Disque plein.' }));
    render(SettingsView, { isStaff: false });
    await fireEvent.click(await screen.findByText('Plein écran'));
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer' }));
    await screen.findByText('Disque plein.');
    expect(screen.getByRole('button', { name: 'Annuler les modifications' })).toBeTruthy();
  });
});

describe('CrashDialog', () => {
  it('names the mods, "Plus tard" puts this list aside, a new list reopens it; "Désactiver" sends the files', async () => {
    const bridge = fakeBridge({ disable_personal_mods_after_crash: null });
    await gameStore.start();
    render(CrashDialog);
    bridge.emit('personal-mods-crash', [{ file: 'sodium.jar', name: 'Sodium' }]);
    await screen.findByText('Minecraft a planté');
    expect(screen.getByText('Sodium')).toBeTruthy();
    expect(screen.getByText('Désactivez-le puis relancez le jeu.')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Plus tard' }));
    await waitFor(() => expect(screen.queryByText('Minecraft a planté')).toBeNull());
    bridge.emit('personal-mods-crash', []);
    await screen.findByRole('button', { name: 'Tout désactiver' });
    await fireEvent.click(screen.getByRole('button', { name: 'Tout désactiver' }));
    await waitFor(() => expect(screen.queryByText('Minecraft a planté')).toBeNull());
    expect(bridge.calls.at(-1)).toEqual({ name: 'disable_personal_mods_after_crash', args: { files: [] } });
    gameStore.stop();
  });
});
