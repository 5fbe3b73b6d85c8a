import { describe, expect, it } from 'vitest';
import { MENU_CLOSED, addButtonPlace, dismissMenu, editorRoom, menuItems, menuPlace, moveActive, nextMenuState, toolbarInside, toolbarPlace } from './floating';

describe('placements', () => {
  it.each([
    [500, 400, 1200, { middle: 500, bottom: 390 }],
    [1150, 400, 1200, { middle: 1010, bottom: 390 }],
    [20, 60, 1200, { middle: 190, bottom: 130 }],
  ])('toolbar at (%d, %d) in %d', (x, y, w, want) => expect(toolbarPlace(x, y, w)).toEqual(want));
  const room = (right: number, bottom = 800, top = 0) => ({ left: 0, top, right, bottom });
  it.each([
    ['fits where it is', 500, 560, 1280, 500],
    ['pulled in from the right edge', 1090, 560, 1280, 992],
    ['pulled in from the left edge', 190, 560, 1280, 288],
    ['wider than the window: centred', 300, 1400, 1280, 640],
    ['pulled in from an open panel', 600, 560, 684, 396],
  ])('toolbar drawn whole: %s', (_, middle, width, right, want) =>
    expect(toolbarInside({ middle, bottom: 400 }, { width, height: 40 }, room(right)).middle).toBe(want));
  it.each([
    ['one row under the bar', 130, 40, 130],
    ['two rows pushed down below the bar', 130, 80, 144],
  ])('toolbar drawn whole under the top bar: %s', (_, bottom, height, want) =>
    expect(toolbarInside({ middle: 500, bottom }, { width: 300, height }, room(1280, 800, 56)).bottom).toBe(want));
  it.each([
    ['below the caret', 100, 200, 1200, { left: 100, top: 208 }],
    ['pulled in from the right edge', 1100, 200, 1200, { left: 900, top: 208 }],
    ['pulled in from an open panel', 640, 200, 684, { left: 384, top: 208 }],
    ['above the caret near the bottom', 100, 700, 1200, { left: 100, top: 272 }],
  ])('menu %s', (_, left, bottom, right, want) => expect(menuPlace({ left, top: bottom - 20, bottom }, 400, room(right))).toEqual(want));
  it('menu below the caret when it fits on neither side', () =>
    expect(menuPlace({ left: 100, top: 300, bottom: 320 }, 400, room(1200, 600, 56))).toEqual({ left: 100, top: 328 }));
  it.each([
    ['beside no panel: the main area', null, { left: 288, top: 56, right: 1100, bottom: 700 }],
    ['beside the settings panel', 684, { left: 288, top: 56, right: 684, bottom: 700 }],
    ['beside a wide panel: as wide as the menu, over the sidebar', 418, { left: 118, top: 56, right: 418, bottom: 700 }],
  ])('room %s', (_, panelLeft, want) => expect(editorRoom({ left: 288, bottom: 56 }, panelLeft, 1100, 700)).toEqual(want));
  it('add button', () => expect(addButtonPlace(300, 200)).toEqual({ left: 254, top: 198 }));
});

describe('block menu', () => {
  it.each([
    ['jo', ['Joueurs']],
    ['TITRE', ['Titre', 'Sous-titre']],
    ['liste', ['Liste à puces', 'Liste numérotée']],
    ['zz', []],
  ])('%s', (q, names) => expect(menuItems(q).map((i) => i.name)).toEqual(names));

  it('opens on "/" and text, a new query activates the first item, arrows wrap', () => {
    let s = nextMenuState(MENU_CLOSED, '/');
    expect(s.query).toBeNull();
    s = nextMenuState(s, '/t');
    expect(s.query).toBe('t');
    s = moveActive(moveActive(s, 1), 1);
    expect(s.active).toBe(2);
    expect(nextMenuState(s, '/t').active).toBe(2);
    s = nextMenuState(s, '/ti');
    expect(s.active).toBe(0);
    expect(moveActive(s, -1).active).toBe(menuItems('ti').length - 1);
    expect(nextMenuState(s, '/t i').query).toBeNull();
    expect(nextMenuState(s, null).query).toBeNull();
  });

  it('a dismissal holds while the paragraph starts with "/", whatever is typed after it', () => {
    let s = dismissMenu(nextMenuState(MENU_CLOSED, '/jo'));
    for (const text of ['/jo', '/jou', '/j', '/', '/titre']) {
      s = nextMenuState(s, text);
      expect(s.query, text).toBeNull();
    }
    s = nextMenuState(s, 'titre');
    expect(s.dismissed).toBe(false);
    expect(nextMenuState(s, '/jo').query).toBe('jo');
    // Leaving for another kind of place (no paragraph) forgets it too.
    expect(nextMenuState(nextMenuState(dismissMenu(s), null), '/jo').query).toBe('jo');
  });
});
