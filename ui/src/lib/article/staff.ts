// The article view's staff question texts.
export type Question = 'publish' | 'remove';
export type ArticleState = { draft?: boolean; season?: number | null; removable?: string | null };

export function questionText(q: Question, a: ArticleState): string {
  if (q === 'publish') {
    const what = a.season != null ? 'ce résumé' : 'cet article';
    return a.draft ? `Publier ${what} pour tous les joueurs ?` : `Retirer ${what} pour les joueurs ?`;
  }
  return a.removable === 'delete'
    ? 'Supprimer définitivement cet article ?'
    : 'Retirer les modifications et revenir au texte d’origine ?';
}

export function confirmLabel(q: Question, a: ArticleState): string {
  if (q === 'publish') return a.draft ? 'Publier' : 'Dépublier';
  return a.removable === 'delete' ? 'Supprimer' : 'Rétablir';
}
