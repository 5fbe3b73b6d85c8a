// The servers card's working list: edits, moves, and when and what it saves.

export type Server = { id?: string | number; name: string; address: string; restricted: boolean; requiresLauncher: boolean };

export const newServer = (): Server => ({ name: '', address: '', restricted: false, requiresLauncher: false });
export const serverLabel = (server: Server) => server.name || 'le serveur';
export const rowKey = (server: Server, index: number) => (server.id !== undefined && server.id !== null ? String(server.id) : `new-${index}`);

export const serversChanged = (saved: Server[], edited: Server[]) => JSON.stringify(saved) !== JSON.stringify(edited);
export const serversComplete = (edited: Server[]) => edited.every((s) => s.name.trim() !== '' && s.address.trim() !== '');
export const serversPayload = (edited: Server[]): Server[] =>
  edited.map((s) => ({ ...s, name: s.name.trim(), address: s.address.trim() }));

export function moveServer(list: Server[], from: number, to: number): Server[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const next = [...list];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

export const removeServer = (list: Server[], index: number) => list.filter((_, i) => i !== index);

// The row a dragged server goes to: the first whose bottom edge is below the pointer, else the last.
export function dragTarget(bottoms: number[], y: number): number {
  const index = bottoms.findIndex((bottom) => bottom > y);
  return index < 0 ? bottoms.length - 1 : index;
}
