import { describe, expect, it } from 'vitest';
import { MENU_CLOSED, addButtonPlace, dismissMenu, menuItems, menuPlace, middleInside, moveActive, nextMenuState, toolbarPlace } from './floating';

describe('placements', () => {
  it.each([
    [500, 400, 1200, { middle: 500, bottom: 390 }],
    [1150, 400, 1200, { middle: 1010, bottom: 390 }],
    [20, 60, 1200, { middle: 190, bottom: 130 }],
  ])('toolbar at (%d, %d) in %d', (x, y, w, want) => expect(toolbarPlace(x, y, w)).toEqual(want));
  it.each([
    ['fits where it is', 500, 560, 1280, 500],
    ['pulled in from the right edge', 1090, 560, 1280, 992],
    ['pulled in from the left edge', 190, 560, 1280, 288],
    ['wider than the window: centred', 300, 1400, 1280, 640],
  ])('toolbar drawn whole: %s', (_, middle, width, w, want) => expect(middleInside(middle, width, w)).toBe(want));
  it.each([
    [100, 200, 1200, { left: 100, top: 208 }],
    [1100, 200, 1200, { left: 900, top: 208 }],
  ])('menu at (%d, %d) in %d', (x, y, w, want) => expect(menuPlace(x, y, w)).toEqual(want));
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
