// A name from outside (a file, a mod, a player, a server…) set apart inside a sentence built as
// plain text, such as a notification: its right-to-left characters or overrides cannot reorder
// the rest of the line. The isolate marks it holds itself are dropped, or one could close the
// isolate early. In markup, <bdi> does the same.
export const isolate = (name: string) => `\u2068${name.replace(/[\u2066-\u2069]/g, '')}\u2069`;
