// Files dropped on the window do one thing. WebKit's own drop writes a dropped file's address
// into the field or the editor under the pointer: that default is stopped for every drag that
// comes from outside the page. The shell hands the paths over (see bridge.ts): a path field
// under the pointer (marked with PATH_FIELD) takes the dropped file's path; every other drop
// goes to the window-level listeners (personal mods, administration).
import { DRAG_EVENTS, listen, onDragDropEvent, type DragDropEvent, type Position, type Unlisten } from './bridge';

export const PATH_FIELD = 'data-path-field';

type Lookup = Pick<Document, 'elementFromPoint'>;

// The enabled path field at a position of the window, if any.
export function pathFieldAt(position: Position, lookup: Lookup = document): HTMLInputElement | null {
  const field = lookup.elementFromPoint?.(position.x, position.y)?.closest(`input[${PATH_FIELD}]`);
  return field instanceof HTMLInputElement && !field.disabled && !field.readOnly ? field : null;
}

// Stops the default drop of drags from outside the page that carry addresses (files come as a
// text/uri-list, the only thing the page may read of them). Drags that start in the page (a
// block moved in the editor, selected text) keep theirs.
export function stopOutsideDrops(target: EventTarget = window): () => void {
  let fromPage = false;
  const started = () => (fromPage = true);
  const ended = () => (fromPage = false);
  const guard = (event: Event) => {
    const types = (event as DragEvent).dataTransfer?.types;
    if (fromPage || !types || !Array.from(types).includes('text/uri-list')) return;
    event.preventDefault();
    event.stopPropagation();
  };
  const pairs: [string, (event: Event) => void][] = [
    ['dragstart', started],
    ['dragend', ended],
    ['dragover', guard],
    ['drop', guard],
  ];
  for (const [type, handler] of pairs) target.addEventListener(type, handler, true);
  return () => pairs.forEach(([type, handler]) => target.removeEventListener(type, handler, true));
}

// A single file dropped on a path field becomes its value, as if typed.
export function fillPathFields(lookup: Lookup = document): () => void {
  return listen<{ paths?: string[]; position?: Position } | null>(DRAG_EVENTS.drop, (payload) => {
    const field = payload?.position ? pathFieldAt(payload.position, lookup) : null;
    if (!field || payload?.paths?.length !== 1) return;
    field.value = payload.paths[0];
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

// The window-level drag-and-drop: what happens over a path field is the field's, and reaches
// these listeners as the drag leaving.
export function onWindowFileDrop(handler: (event: DragDropEvent) => void, lookup: Lookup = document): Unlisten {
  return onDragDropEvent((event) => {
    if (event.type !== 'leave' && pathFieldAt(event.position, lookup)) handler({ type: 'leave' });
    else handler(event);
  });
}
