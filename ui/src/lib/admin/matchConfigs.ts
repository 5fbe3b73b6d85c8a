// Attaches each configuration file to the mod it belongs to, by folder or file name.

export type ConfigFile = { path: string; content: string };
type ModIds = { id: string; provides?: string[] | null };

export const normaliseName = (name: string) => name.toLowerCase().replace(/[^a-z0-9]/g, '');

export function configKey(path: string): string {
  const slash = path.indexOf('/');
  if (slash >= 0) return normaliseName(path.slice(0, slash));
  const dot = path.indexOf('.');
  return normaliseName(dot < 0 ? path : path.slice(0, dot));
}

// Mod id → its files, in the files' order; files matching no mod are left out.
export function matchConfigsToMods(mods: ModIds[], configs: ConfigFile[]): Map<string, ConfigFile[]> {
  const attached = new Map<string, ConfigFile[]>();
  for (const config of configs) {
    const key = configKey(config.path);
    if (key.length < 4) continue;
    let winner: string | null = null;
    let best = 0;
    for (const mod of mods) {
      for (const name of [mod.id, ...(mod.provides ?? [])]) {
        const candidate = normaliseName(name);
        if (candidate.length >= 4 && key.startsWith(candidate) && candidate.length > best) {
          winner = mod.id;
          best = candidate.length;
        }
      }
    }
    if (winner !== null) attached.set(winner, [...(attached.get(winner) ?? []), config]);
  }
  return attached;
}
