// The heading of each view that has one: the view draws it, and so does its stand-in while
// the view's script is still on its way, so a switch never shows an empty page.
export const VIEW_HEADINGS = {
  archive: { title: 'Actualités', subtitle: 'Tout ce qui a été publié, du plus récent au plus ancien.' },
  seasons: { title: 'Saisons', subtitle: 'Le récit de chaque saison terminée, de la plus récente à la plus ancienne.' },
  journey: { title: 'Mon parcours', subtitle: 'Vos saisons sur Orvelle, de la plus récente à la plus ancienne.' },
  admin: { title: 'Administration', subtitle: "Version de Minecraft et mods du serveur. Rien n'atteint les joueurs avant la publication." },
  logs: { title: 'Logs', subtitle: 'Ce que le launcher fait et ce que Minecraft écrit. En cas de problème, copiez-les et envoyez-les au staff.' },
  settings: { title: 'Paramètres', subtitle: 'Réglages du jeu et du launcher, pris en compte au prochain lancement.' },
} as const;

export type ViewHeading = { title: string; subtitle: string };
