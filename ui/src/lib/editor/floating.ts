// Where the floating controls of the body editor go, and the block menu's state.

export type Point = { x: number; y: number };

// A toolbar's middle and bottom, kept inside the window and under the top bar.
export function toolbarPlace(x: number, y: number, windowWidth: number): { middle: number; bottom: number } {
  return { middle: Math.min(Math.max(x, 190), windowWidth - 190), bottom: Math.max(y - 10, 130) };
}

// The middle that keeps a drawn toolbar of this width whole inside the window: an image's bar
// is wider than the room its place leaves beside a picture on the right.
export function middleInside(middle: number, width: number, windowWidth: number): number {
  const half = width / 2 + 8;
  return half * 2 >= windowWidth ? windowWidth / 2 : Math.min(Math.max(middle, half), windowWidth - half);
}

export function menuPlace(caretLeft: number, caretBottom: number, windowWidth: number): { left: number; top: number } {
  return { left: Math.min(caretLeft, windowWidth - 300), top: caretBottom + 8 };
}

export function addButtonPlace(bodyLeft: number, caretTop: number): { left: number; top: number } {
  return { left: bodyLeft - 46, top: caretTop - 2 };
}

export type MenuItem = { name: string; hint: string };

export const MENU_ITEMS: MenuItem[] = [
  { name: 'Image', hint: 'À droite, à gauche, centrée ou large' },
  { name: 'Bouton', hint: 'Un bouton de lien' },
  { name: 'Joueurs', hint: 'Des joueurs avec leur skin' },
  { name: 'Titre', hint: 'Titre de section' },
  { name: 'Sous-titre', hint: 'Sous-titre' },
  { name: 'Liste à puces', hint: 'Une liste simple' },
  { name: 'Liste numérotée', hint: 'Une liste en 1, 2, 3' },
  { name: 'Citation', hint: 'Un passage mis en avant' },
  { name: 'Séparateur', hint: 'Un trait entre deux parties' },
];

export const NO_MATCHING_BLOCK = 'Aucun bloc ne correspond.';

export const menuItems = (query: string) => MENU_ITEMS.filter((item) => item.name.toLowerCase().includes(query.toLowerCase()));

// The block menu's state across edits: the query shown, the active item, and whether Escape
// closed it (which holds until the paragraph stops starting with "/").
export type MenuState = { query: string | null; active: number; dismissed: boolean };

export const MENU_CLOSED: MenuState = { query: null, active: 0, dismissed: false };

// paragraphText is the text of the top-level paragraph holding the caret, or null elsewhere.
export function nextMenuState(state: MenuState, paragraphText: string | null): MenuState {
  const dismissed = state.dismissed && paragraphText !== null && paragraphText.startsWith('/');
  if (dismissed || paragraphText === null || !/^\/\S+$/.test(paragraphText)) return { query: null, active: 0, dismissed };
  const query = paragraphText.slice(1);
  return { query, active: query === state.query ? state.active : 0, dismissed };
}

export function moveActive(state: MenuState, step: 1 | -1): MenuState {
  const count = state.query === null ? 0 : menuItems(state.query).length;
  if (!count) return state;
  return { ...state, active: (state.active + step + count) % count };
}

export const dismissMenu = (state: MenuState): MenuState => ({ ...state, query: null, active: 0, dismissed: true });
