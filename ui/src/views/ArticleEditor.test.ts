// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, reject, removeFakeBridge } from '../test/fakeBridge';
import ArticleEditor from './ArticleEditor.svelte';

afterEach(() => removeFakeBridge());

const draft = {
  slug: 'brouillon',
  title: 'Ancien titre',
  image: null,
  blocks: [{ t: 'paragraph', children: [{ t: 'text', text: 'Bonjour' }] }],
  card: { button: { label: 'Postuler', url: 'https://x.fr' }, applications: null },
  draft: true,
  removable: 'delete',
};

function open(slug: string | null, answers: Record<string, unknown>) {
  const bridge = fakeBridge(answers);
  const onClose = vi.fn();
  const onChange = vi.fn();
  render(ArticleEditor, { slug, onClose, onChange });
  return { bridge, onClose, onChange };
}

const title = () => screen.getByRole('textbox', { name: "Titre de l'article" }) as HTMLTextAreaElement;

describe('the article being written outlives the page', () => {
  const keptBody = {
    slug: 'brouillon',
    title: 'Titre en cours',
    cover: 'https://images.test/couverture.png',
    card: { buttonLabel: 'Postuler', buttonUrl: 'https://x.fr', applicationsOn: true, open: false, deadline: '' },
    doc: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Texte tapé avant la panne' }] }] },
  };
  const keeper = (kept: typeof keptBody | null = null) => ({ kept, keep: vi.fn(), forget: vi.fn() });

  it('keeps every change a moment after it is made, and forgets it once saved', async () => {
    const drafts = keeper();
    fakeBridge({ get_article: draft, save_article: draft });
    render(ArticleEditor, { slug: 'brouillon', onClose: vi.fn(), onChange: vi.fn(), keeper: drafts });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    const prose = screen.getByRole('textbox', { name: "Contenu de l'article" }) as HTMLElement & { editor: any };
    await fireEvent.input(title(), { target: { value: 'Nouveau titre' } });
    prose.editor.commands.insertContentAt(prose.editor.state.doc.content.size - 1, ' et la suite');
    await waitFor(() => expect(drafts.keep).toHaveBeenCalled());
    expect(drafts.keep).toHaveBeenCalledOnce();
    expect(drafts.keep.mock.calls[0][0]).toMatchObject({
      slug: 'brouillon',
      title: 'Nouveau titre',
      cover: null,
      card: { buttonLabel: 'Postuler', buttonUrl: 'https://x.fr', applicationsOn: false },
      doc: { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Bonjour et la suite' }] }] },
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    await waitFor(() => expect(drafts.forget).toHaveBeenCalledOnce());
  });

  it('a change typed while a save runs stays unsaved and kept once the save answers', async () => {
    const drafts = keeper();
    let answer!: (a: unknown) => void;
    fakeBridge({ get_article: draft, save_article: () => new Promise((resolve) => (answer = resolve)) });
    render(ArticleEditor, { slug: 'brouillon', onClose: vi.fn(), onChange: vi.fn(), keeper: drafts });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    await fireEvent.input(title(), { target: { value: 'Envoyé' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    await waitFor(() => expect(answer).toBeTypeOf('function'));
    await fireEvent.input(title(), { target: { value: 'Envoyé, puis tapé pendant l’envoi' } });
    answer(draft);
    await waitFor(() => expect(screen.getByText('Modifications non enregistrées')).toBeTruthy());
    expect(drafts.forget).not.toHaveBeenCalled();
    await waitFor(() => expect(drafts.keep).toHaveBeenLastCalledWith(expect.objectContaining({ title: 'Envoyé, puis tapé pendant l’envoi' })));
  });

  it("a change typed during a new article's first save is kept under the created article once it answers", async () => {
    const drafts = keeper();
    let answer!: (a: unknown) => void;
    fakeBridge({ create_article: () => new Promise((resolve) => (answer = resolve)) });
    render(ArticleEditor, { slug: null, onClose: vi.fn(), onChange: vi.fn(), keeper: drafts });
    await waitFor(() => expect(screen.getByRole('textbox', { name: "Contenu de l'article" })).toBeTruthy());
    await fireEvent.input(title(), { target: { value: 'Envoyé' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    await waitFor(() => expect(answer).toBeTypeOf('function'));
    await fireEvent.input(title(), { target: { value: 'Envoyé, puis tapé pendant l’envoi' } });
    // Kept while the article has no slug yet.
    await waitFor(() => expect(drafts.keep).toHaveBeenLastCalledWith(expect.objectContaining({ slug: null, title: 'Envoyé, puis tapé pendant l’envoi' })));
    answer({ ...draft, slug: 'cree' });
    await waitFor(() => expect(screen.getByText('Modifications non enregistrées')).toBeTruthy());
    await waitFor(() => expect(drafts.keep).toHaveBeenLastCalledWith(expect.objectContaining({ slug: 'cree', title: 'Envoyé, puis tapé pendant l’envoi' })));
    expect(drafts.forget).not.toHaveBeenCalled();
  });

  it('opens with the kept text over the article read, unsaved, and saves that text', async () => {
    const drafts = keeper(keptBody);
    const bridge = fakeBridge({ get_article: draft, save_article: draft });
    render(ArticleEditor, { slug: 'brouillon', onClose: vi.fn(), onChange: vi.fn(), keeper: drafts });
    await waitFor(() => expect(title().value).toBe('Titre en cours'));
    expect(screen.getByText('Texte tapé avant la panne')).toBeTruthy();
    expect(screen.getByText('Modifications non enregistrées')).toBeTruthy();
    // The article is read all the same: what the service holds beside the text (its state,
    // its season) comes from there.
    expect(bridge.callsOf('get_article')).toHaveLength(1);
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    await waitFor(() => expect(bridge.callsOf('save_article')).toHaveLength(1));
    expect(bridge.callsOf('save_article')[0].args).toEqual({
      slug: 'brouillon',
      article: {
        title: 'Titre en cours',
        image: 'https://images.test/couverture.png',
        blocks: [{ t: 'paragraph', children: [{ t: 'text', text: 'Texte tapé avant la panne' }] }],
        card: { button: { label: 'Postuler', url: 'https://x.fr' }, applications: { open: false, deadline: null } },
      },
    });
  });
});

describe('article editor', () => {
  it('creates a new article with the four-key payload, then saves under the answered slug', async () => {
    const { bridge, onChange } = open(null, {
      create_article: { ...draft, slug: 'nouveau', title: 'Nouveau' },
      save_article: { ...draft, slug: 'nouveau' },
    });
    await waitFor(() => expect(screen.getByRole('textbox', { name: "Contenu de l'article" })).toBeTruthy());
    await fireEvent.input(title(), { target: { value: 'Nouveau\ntitre ' } });
    expect(title().value).toBe('Nouveau titre ');
    expect(screen.getByText('Modifications non enregistrées')).toBeTruthy();
    // A narrow window cuts the status with an ellipsis: its whole text stays in its tooltip.
    expect(screen.getByRole('status').title).toBe('Modifications non enregistrées');
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    await waitFor(() => expect(onChange).toHaveBeenCalledOnce());
    expect(screen.getByRole('status').title).toBe('Enregistré');
    expect(bridge.calls.find((c) => c.name === 'create_article')!.args).toEqual({
      article: { title: 'Nouveau titre', image: null, blocks: [], card: null },
    });
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    await waitFor(() => expect(bridge.calls.some((c) => c.name === 'save_article' && c.args.slug === 'nouveau')).toBe(true));
  });

  it('refuses an empty title and a creation answer without a slug', async () => {
    const { bridge, onChange } = open(null, { create_article: { title: 'x' } });
    await waitFor(() => expect(screen.getByRole('textbox', { name: "Contenu de l'article" })).toBeTruthy());
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    expect(screen.getByText('Le titre est obligatoire.')).toBeTruthy();
    expect(bridge.calls.some((c) => c.name === 'create_article')).toBe(false);
    await fireEvent.input(title(), { target: { value: 'T' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    await waitFor(() => expect(screen.getByText('Réponse du serveur inattendue.')).toBeTruthy());
    expect(onChange).not.toHaveBeenCalled();
    expect(title().value).toBe('T');
    expect(screen.getByText('Réponse du serveur inattendue.')).toBeTruthy();
  });

  // The service may hold the article it answered for: creating again would make a second one.
  it.each([
    ['no slug', { title: 'x' }],
    ['a slug that is not text', { slug: 42 }],
    ['an empty slug', { slug: '' }],
    ['a slug the core would refuse', { slug: '../brouillon' }],
    ['no answer at all', null],
  ])('a creation answered with %s is a failure, never followed by a second creation', async (_name, answer) => {
    const { bridge, onChange, onClose } = open(null, { create_article: answer, set_article_published: 'x' });
    await waitFor(() => expect(screen.getByRole('textbox', { name: "Contenu de l'article" })).toBeTruthy());
    await fireEvent.input(title(), { target: { value: 'Titre' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Publier' }));
    await waitFor(() => expect(screen.getByText('Réponse du serveur inattendue.')).toBeTruthy());
    const save = screen.getByRole('button', { name: 'Enregistrer le brouillon' }) as HTMLButtonElement;
    const publish = screen.getByRole('button', { name: 'Publier' }) as HTMLButtonElement;
    expect([save.disabled, publish.disabled]).toEqual([true, true]);
    await fireEvent.click(save);
    await fireEvent.click(publish);
    expect(bridge.names()).toEqual(['create_article']);
    expect([onChange.mock.calls.length, onClose.mock.calls.length]).toEqual([0, 0]);
    expect(title().value).toBe('Titre');
  });

  it('a 300-block body takes a 1 MiB plain-text paste, stays editable and saves whole', async () => {
    const paragraphs = Array.from({ length: 300 }, (_, i) => ({ t: 'paragraph', children: [{ t: 'text', text: `Paragraphe ${i + 1}` }] }));
    const { bridge } = open('long', { get_article: { ...draft, slug: 'long', blocks: paragraphs }, save_article: { ...draft, slug: 'long' } });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    const prose = screen.getByRole('textbox', { name: "Contenu de l'article" }) as HTMLElement & { editor: any };
    const editor = prose.editor;
    expect(editor.state.doc.childCount).toBe(300);
    editor.chain().focus('end').splitBlock().run();
    // 1 MiB: 1024 lines of 1023 characters and a line break.
    const line = 'Une ligne collée depuis un très long document. '.repeat(24).slice(0, 1022) + '.';
    const text = (line + '\n').repeat(1024);
    const paste = Object.assign(new Event('paste', { bubbles: true, cancelable: true }), {
      clipboardData: { types: ['text/plain'], getData: (type: string) => (type === 'text/plain' ? text : '') },
    });
    prose.dispatchEvent(paste);
    expect(editor.state.doc.childCount).toBeGreaterThanOrEqual(300 + 1024);
    editor.chain().focus('end').insertContent(' fin').run();
    await waitFor(() => expect(screen.getByText('Modifications non enregistrées')).toBeTruthy());
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    await waitFor(() => expect(bridge.callsOf('save_article')).toHaveLength(1));
    const blocks = (bridge.callsOf('save_article')[0].args.article as { blocks: { children: { text: string }[] }[] }).blocks;
    expect(blocks.slice(0, 300)).toEqual(paragraphs);
    const saved = blocks.slice(300).map((b) => b.children.map((c) => c.text).join('')).join('\n');
    expect(saved.split(line).length - 1).toBe(1024);
    expect(saved.endsWith(' fin')).toBe(true);
  }, 60_000);

  it('loads an article, shows a rejected save in the top bar and keeps the edits', async () => {
    const { bridge } = open('brouillon', { get_article: draft, save_article: reject({ kind: 'http', message: 'Réservé au staff.' }) });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    expect(bridge.calls[0]).toEqual({ name: 'get_article', args: { slug: 'brouillon', countView: false } });
    await fireEvent.input(title(), { target: { value: 'Nouveau' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le brouillon' }));
    await waitFor(() => expect(screen.getByText('Réservé au staff.')).toBeTruthy());
    expect(title().value).toBe('Nouveau');
    const sent = bridge.calls.find((c) => c.name === 'save_article')!.args;
    expect(sent.article).toEqual({ title: 'Nouveau', image: null, blocks: draft.blocks, card: { button: draft.card.button, applications: null } });
  });

  it('publishes after saving and opens the slug the publication answered', async () => {
    const { bridge, onClose } = open('brouillon', { get_article: draft, save_article: draft, set_article_published: 'brouillon-2' });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    await fireEvent.click(screen.getByRole('button', { name: 'Publier' }));
    await waitFor(() => expect(onClose).toHaveBeenCalledWith('brouillon-2'));
    expect(bridge.calls.map((c) => c.name)).toEqual(['get_article', 'save_article', 'set_article_published']);
  });

  it('a failed load shows its message and builds no body editor', async () => {
    open('perdu', { get_article: reject({ kind: 'http', message: 'x' }) });
    await waitFor(() => expect(screen.getByText('Impossible de charger cet article.')).toBeTruthy());
    expect(screen.queryByRole('textbox', { name: "Contenu de l'article" })).toBeNull();
  });

  it('a cancelled cover pick changes nothing; leaving unsaved asks first', async () => {
    const { onClose } = open(null, { pick_article_image: null });
    await waitFor(() => expect(screen.getByRole('textbox', { name: "Contenu de l'article" })).toBeTruthy());
    await fireEvent.click(screen.getByRole('button', { name: '+ Image de couverture' }));
    expect(screen.queryByText('Modifications non enregistrées')).toBeNull();
    await fireEvent.input(title(), { target: { value: 'x' } });
    await fireEvent.click(screen.getByRole('button', { name: '← Retour' }));
    expect(onClose).not.toHaveBeenCalled();
    await fireEvent.click(screen.getByRole('button', { name: 'Quitter sans enregistrer' }));
    expect(onClose).toHaveBeenCalledWith(null);
  });

  it('deletes a draft from the settings panel and returns with null', async () => {
    const { bridge, onClose } = open('brouillon', { get_article: draft, delete_article: null });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    await fireEvent.click(screen.getByRole('button', { name: 'Réglages' }));
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer le brouillon' }));
    expect(screen.getByText('Supprimer définitivement ce brouillon ?')).toBeTruthy();
    await fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    await waitFor(() => expect(onClose).toHaveBeenCalledWith(null));
    expect(bridge.calls.at(-1)).toEqual({ name: 'delete_article', args: { slug: 'brouillon' } });
  });

  it('season bar sends one key per call and keeps the title being typed', async () => {
    const season = { ...draft, draft: false, season: 4, removable: 'reset', seasonInfo: { color: null, name: null, date: '2026-01-10', colorEditable: true, nameEditable: false } };
    let reads = 0;
    const { bridge } = open('saison-4', {
      get_article: () => (++reads === 1 ? season : { ...season, title: 'Autre', seasonInfo: { ...season.seasonInfo, color: '#6b63ee' } }),
      set_season_settings: null,
    });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    expect(screen.queryByRole('button', { name: 'Publier' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Enregistrer' })).toBeTruthy();
    await fireEvent.input(title(), { target: { value: 'En cours' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Réglages' }));
    await fireEvent.input(screen.getByRole('textbox', { name: 'Code couleur hexadécimal' }), { target: { value: ' 6B63EE' } });
    const saves = screen.getAllByRole('button', { name: 'Enregistrer' });
    await fireEvent.click(saves[saves.length - 1]);
    await waitFor(() => expect(reads).toBe(2));
    expect(bridge.calls.find((c) => c.name === 'set_season_settings')!.args).toEqual({ season: 4, settings: { color: '#6b63ee' } });
    expect(title().value).toBe('En cours');
    await fireEvent.click(screen.getAllByRole('button', { name: 'Effacer' })[0]);
    await waitFor(() => expect(bridge.calls.filter((c) => c.name === 'set_season_settings').at(-1)!.args).toEqual({ season: 4, settings: { date: null } }));
  });

  it('a season button shows its busy state while its sending runs, the others wait', async () => {
    const season = { ...draft, draft: false, season: 4, removable: 'reset', seasonInfo: { color: '#112233', name: null, date: '2026-01-10', colorEditable: true, nameEditable: false } };
    let finish: (v: unknown) => void = () => {};
    open('saison-4', { get_article: season, set_season_settings: () => new Promise((resolve) => (finish = resolve)) });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    await fireEvent.click(screen.getByRole('button', { name: 'Réglages' }));
    const panel = screen.getByRole('complementary', { name: "Réglages de l'article" });
    const [clearDate, clearColor] = within(panel).getAllByRole('button', { name: 'Effacer' }) as HTMLButtonElement[];
    await fireEvent.click(clearColor);
    await waitFor(() => expect(clearColor.getAttribute('aria-busy')).toBe('true'));
    expect(clearDate.getAttribute('aria-busy')).toBeNull();
    expect(within(panel).getAllByRole('button', { name: /Enregistrer|Effacer/ }).every((b) => (b as HTMLButtonElement).disabled)).toBe(true);
    finish(null);
    await waitFor(() => expect(clearColor.getAttribute('aria-busy')).toBeNull());
    expect(clearDate.disabled).toBe(false);
  });

  it('a rejected season setting shows its failure', async () => {
    const season = { ...draft, season: 2, seasonInfo: { color: null, name: 'Saison 2', date: null, colorEditable: false, nameEditable: true } };
    open('saison-2', { get_article: season, set_season_settings: reject({ kind: 'http', message: 'HTTP 503' }) });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    await fireEvent.click(screen.getByRole('button', { name: 'Réglages' }));
    expect((screen.getByRole('textbox', { name: 'Nom de la saison' }) as HTMLInputElement).value).toBe('Saison 2');
    const saves = screen.getAllByRole('button', { name: 'Enregistrer' });
    await fireEvent.click(saves[saves.length - 1]);
    await waitFor(() => expect(screen.getByText("Échec de l'enregistrement. Réessayez.")).toBeTruthy());
  });

  it('preview renders the current blocks, opens only web addresses and shows the card with its excerpt', async () => {
    const withButtons = {
      ...draft,
      blocks: [
        { t: 'paragraph', children: [{ t: 'text', text: 'Premiers mots' }] },
        { t: 'button', label: 'Site', url: 'https://orvelle.example' },
        { t: 'button', label: 'Piège', url: 'javascript:alert(1)' },
      ],
    };
    const { bridge } = open('brouillon', { get_article: withButtons, open_external: null });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    await fireEvent.click(screen.getByRole('button', { name: 'Aperçu' }));
    const panel = screen.getByRole('complementary', { name: "Aperçu de l'article" });
    await fireEvent.click(within(panel).getByText('Site'));
    const piege = within(panel).queryByText('Piège');
    if (piege) await fireEvent.click(piege);
    expect(bridge.calls.filter((c) => c.name === 'open_external')).toEqual([{ name: 'open_external', args: { url: 'https://orvelle.example' } }]);
    await fireEvent.click(within(panel).getByRole('radio', { name: 'Accueil' }));
    expect(within(panel).getByText("Carte de l'actualité")).toBeTruthy();
    expect(within(panel).getByText('Premiers mots')).toBeTruthy();
  });

  it('the card settings show their labels, not only their accessible names', async () => {
    open('brouillon', { get_article: { ...draft, card: { button: null, applications: { open: true, deadline: '2026-05-01' } } } });
    await waitFor(() => expect(screen.getByRole('textbox', { name: "Contenu de l'article" })).toBeTruthy());
    await fireEvent.click(screen.getByRole('button', { name: 'Réglages' }));
    const panel = screen.getByRole('complementary', { name: "Réglages de l'article" });
    for (const words of ['Statut de candidatures', 'État des candidatures', "jusqu'au"]) expect(within(panel).getByText(words)).toBeTruthy();
    expect(within(panel).getByRole('switch', { name: 'Statut de candidatures' })).toBeTruthy();
  });
});

// The window and the editor's parts where a real page would lay them out: 1100 × 800, the top
// bar 56 px high, an open panel at the right from `panelLeft`, the selected picture towards the
// right of the body and the caret beside it; a drawn toolbar 560 px wide, the menu 288 × 400.
function layOut(panelLeft: number) {
  const box = (left: number, top: number, right: number, bottom: number) =>
    ({ left, top, right, bottom, x: left, y: top, width: right - left, height: bottom - top, toJSON: () => ({}) }) as DOMRect;
  const caret = box(640, 700, 641, 720);
  vi.stubGlobal('innerWidth', 1100);
  vi.stubGlobal('innerHeight', 800);
  vi.stubGlobal('ResizeObserver', class { observe() {} unobserve() {} disconnect() {} });
  vi.stubGlobal('scrollBy', () => {});
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (this.matches('aside')) return box(panelLeft, 56, 1100, 800);
    if (this.matches('.ov-editor-bar')) return box(288, 0, 1100, 56);
    if (this.matches('[data-ov-node=articleImage]')) return box(560, 300, 1000, 600);
    return box(0, 0, 0, 0);
  });
  // The toolbar wraps to its maximum width, one more row of buttons for each width it lacks.
  const TOOLBAR = 560;
  const toolbarWidth = (element: HTMLElement) => Math.min(TOOLBAR, parseFloat(element.style.maxWidth) || TOOLBAR);
  vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.matches('.ov-floating') ? toolbarWidth(this) : this.matches('[role=menu]') ? 288 : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.matches('.ov-floating') ? 40 * Math.ceil(TOOLBAR / toolbarWidth(this)) : this.matches('[role=menu]') ? 400 : 0;
  });
  Object.assign(Range.prototype, { getClientRects: () => [caret], getBoundingClientRect: () => caret });
}

// Where a fixed element is drawn, from its place and its measured size (the toolbar is placed
// by its middle and bottom).
function drawn(element: HTMLElement) {
  const left = parseFloat(element.style.left);
  const top = parseFloat(element.style.top);
  if (!element.matches('.ov-floating')) return { left, top, right: left + element.offsetWidth, bottom: top + element.offsetHeight };
  return { left: left - element.offsetWidth / 2, top: top - element.offsetHeight, right: left + element.offsetWidth / 2, bottom: top };
}

describe('floating controls beside an open panel', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    for (const key of ['getClientRects', 'getBoundingClientRect']) delete (Range.prototype as unknown as Record<string, unknown>)[key];
  });

  const picture = { t: 'image', src: 'https://orvelle.example/a.png', alt: '', layout: 'right' };
  type Box = { left: number; top: number; right: number; bottom: number };
  const inside = (r: Box, room: Box) => r.left >= room.left && r.top >= room.top && r.right <= room.right && r.bottom <= room.bottom;

  // The room: the main area right of the sidebar (from 288 px) under the top bar, left of the
  // panel; beside the wide preview, no narrower than the menu, over the sidebar.
  it.each([
    ['Réglages', 684, 288],
    ['Aperçu', 418, 118],
  ])('with "%s" open, the block toolbar and the block menu are drawn whole left of the panel', async (button, panelLeft, roomLeft) => {
    const room = { left: roomLeft, top: 56, right: panelLeft, bottom: 800 };
    layOut(panelLeft);
    open('brouillon', { get_article: { ...draft, blocks: [picture, ...draft.blocks] } });
    await waitFor(() => expect(title().value).toBe('Ancien titre'));
    const editor = (screen.getByRole('textbox', { name: "Contenu de l'article" }) as HTMLElement & { editor: any }).editor;
    editor.chain().focus().setNodeSelection(0).run();
    const toolbar = await screen.findByRole('toolbar', { name: 'Bloc sélectionné' });
    // The panel opens while the picture is selected: the bar's button keeps the body's focus.
    await fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => expect(inside(drawn(toolbar), room), JSON.stringify(drawn(toolbar))).toBe(true));
    editor.chain().focus('end').insertContent({ type: 'paragraph' }).insertContent('/ti').run();
    const menu = await screen.findByRole('menu', { name: 'Blocs' });
    await waitFor(() => expect(inside(drawn(menu), room), JSON.stringify(drawn(menu))).toBe(true));
  });
});
