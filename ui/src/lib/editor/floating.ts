// Where the floating controls of the body editor go, and the block menu's state.

export type Point = { x: number; y: number };

// What of the window shows the editor, in window pixels: what floats over it stays inside.
export type Room = { left: number; top: number; right: number; bottom: number };

// A toolbar's middle and bottom, kept inside the room and under the top bar.
export function toolbarPlace(x: number, y: number, roomRight: number): { middle: number; bottom: number } {
  return { middle: Math.min(Math.max(x, 190), roomRight - 190), bottom: Math.max(y - 10, 130) };
}

const MARGIN = 8;

// The place that keeps a drawn toolbar of this size whole inside the room: an image's bar is
// wider than the room its place leaves beside a picture on the right, and one wider than the
// room wraps to its width (less the margins) and grows upwards.
export function toolbarInside(
  place: { middle: number; bottom: number },
  size: { width: number; height: number },
  room: Room,
): { middle: number; bottom: number } {
  const half = size.width / 2 + MARGIN;
  const middle = half * 2 >= room.right - room.left ? (room.left + room.right) / 2 : Math.min(Math.max(place.middle, room.left + half), room.right - half);
  return { middle, bottom: Math.max(place.bottom, room.top + size.height + MARGIN) };
}

export const toolbarMaxWidth = (room: Room) => room.right - room.left - 2 * MARGIN;

// The block menu's 18rem and a margin.
const MENU_ROOM = 300;

// Under the editor's top bar, from its left edge to an open panel (else the window's right),
// above the update card; never narrower than the block menu, which then reaches over the
// sidebar rather than under the panel.
export function editorRoom(bar: { left: number; bottom: number }, panelLeft: number | null, windowWidth: number, bottom: number): Room {
  const right = panelLeft ?? windowWidth;
  return { left: Math.max(0, Math.min(bar.left, right - MENU_ROOM)), top: bar.bottom, right, bottom };
}

// At the caret's left, 8 px below it; above it when it fits there and not below.
export function menuPlace(caret: { left: number; top: number; bottom: number }, height: number, room: Room): { left: number; top: number } {
  const left = Math.max(room.left, Math.min(caret.left, room.right - MENU_ROOM));
  const below = caret.bottom + MARGIN;
  const fitsAbove = caret.top - MARGIN - height >= room.top;
  return { left, top: below + height <= room.bottom || !fitsAbove ? below : caret.top - MARGIN - height };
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
