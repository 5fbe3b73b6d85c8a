// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, removeFakeBridge } from '../test/fakeBridge';
import { fillPathFields, onWindowFileDrop, stopOutsideDrops, PATH_FIELD } from './drops';

afterEach(() => {
  removeFakeBridge();
  document.body.innerHTML = '';
});

// A drag event as WebKit gives it to the page: the types only, never the files' paths.
function dragEvent(type: string, types: string[]) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'dataTransfer', { value: { types } });
  return event;
}

// The page's fields: a path field, a plain field and an editable body.
function page() {
  document.body.innerHTML = `<input id="java" ${PATH_FIELD}><input id="plain"><div id="body" contenteditable="true"></div>`;
  const at = (id: string) => document.getElementById(id)!;
  return { java: at('java') as HTMLInputElement, plain: at('plain') as HTMLInputElement, body: at('body') };
}

describe('drops from outside the page', () => {
  // What reaches the element under the pointer, and whether WebKit's default (inserting the
  // address) still runs, for each kind of drag.
  it.each([
    ['files from another program', [], ['text/uri-list', 'text/html'], false],
    ['text from another program', [], ['text/plain'], true],
    ['a block moved in the page', ['dragstart'], ['text/uri-list', 'text/html'], true],
    ['a drag of the page that ended, then files', ['dragstart', 'dragend'], ['text/uri-list'], false],
  ])('%s: default kept %s', (_name, before, types, kept) => {
    const { plain, body } = page();
    const stop = stopOutsideDrops(window);
    for (const type of before) body.dispatchEvent(dragEvent(type, types));
    for (const target of [plain, body]) {
      const reached = vi.fn();
      target.addEventListener('drop', reached);
      const over = dragEvent('dragover', types);
      const drop = dragEvent('drop', types);
      target.dispatchEvent(over);
      target.dispatchEvent(drop);
      expect([over.defaultPrevented, drop.defaultPrevented, reached.mock.calls.length]).toEqual(
        kept ? [false, false, 1] : [true, true, 0],
      );
    }
    stop();
  });

  it('a path field takes a single dropped file as its value, typed; the window-level listeners see the drag leave', () => {
    const bridge = fakeBridge();
    const { java, plain } = page();
    const under = { element: java as Element };
    const lookup = { elementFromPoint: () => under.element };
    const typed = vi.fn();
    java.addEventListener('input', () => typed(java.value));
    const seen = vi.fn();
    const stops = [fillPathFields(lookup), onWindowFileDrop(seen, lookup)];

    bridge.emit('shell://drag-over', { position: { x: 10, y: 10 } });
    bridge.emit('shell://drag-drop', { paths: ['/usr/lib/jvm/bin/java'], position: { x: 10, y: 10 } });
    expect(typed.mock.calls).toEqual([['/usr/lib/jvm/bin/java']]);
    // Several files are no path: the field stays as it was.
    bridge.emit('shell://drag-drop', { paths: ['/a.jar', '/b.jar'], position: { x: 10, y: 10 } });
    expect(java.value).toBe('/usr/lib/jvm/bin/java');
    expect(seen.mock.calls.map(([e]) => e)).toEqual([{ type: 'leave' }, { type: 'leave' }, { type: 'leave' }]);

    // Anywhere else, the drop is the window's, and no field changes.
    under.element = plain;
    bridge.emit('shell://drag-drop', { paths: ['/a.jar'], position: { x: 10, y: 300 } });
    expect(seen.mock.calls.at(-1)![0]).toEqual({ type: 'drop', paths: ['/a.jar'], position: { x: 10, y: 300 } });
    expect([java.value, plain.value]).toEqual(['/usr/lib/jvm/bin/java', '']);
    // A disabled path field is no target.
    under.element = java;
    java.disabled = true;
    bridge.emit('shell://drag-drop', { paths: ['/b.jar'], position: { x: 10, y: 10 } });
    expect(seen.mock.calls.at(-1)![0]).toMatchObject({ type: 'drop', paths: ['/b.jar'] });
    expect(java.value).toBe('/usr/lib/jvm/bin/java');
    stops.forEach((stop) => stop());
  });
});
