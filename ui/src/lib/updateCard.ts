// What the launcher update card shows, from the update store and the game phase.
import type { UpdateState } from './stores/update';

export const UPDATE_TEXTS = {
  failureTitle: 'Mise à jour non terminée',
  failureLine: (to: string) => `La version ${to} ne s'est pas installée.`,
  installer: "Télécharger l'installateur",
  ignore: 'Ignorer',
  offerTitle: 'Mise à jour disponible',
  offerLine: (version: string) => `Orvelle ${version}`,
  downloading: 'Téléchargement… le launcher va redémarrer.',
  install: 'Installer et redémarrer',
  gameOpen: 'Disponible quand le jeu est fermé.',
  upToDate: 'Vous êtes à jour.',
  check: 'Vérifier les mises à jour',
  checking: 'Recherche…',
  checkFailed: 'Impossible de vérifier les mises à jour.',
} as const;

export type OfferAction =
  | { kind: 'installing'; percent: number }
  | { kind: 'blocked'; text: string }
  | { kind: 'install'; disabled: boolean };

export type UpdateCardSections = {
  failure: { to: string } | null;
  offer: { version: string; notes: string; action: OfferAction } | null;
  error: { text: string; installer: boolean } | null;
};

export function updateCardSections(s: UpdateState, phase: string): UpdateCardSections {
  const offer = s.available;
  let action: OfferAction | null = null;
  if (offer) {
    if (s.installing) action = { kind: 'installing', percent: s.percent ?? 6 };
    else if (offer.blocked) action = { kind: 'blocked', text: offer.blocked };
    else action = { kind: 'install', disabled: phase !== 'idle' };
  }
  return {
    failure: s.failure && !s.installing ? { to: s.failure.to } : null,
    offer: offer && action ? { version: offer.version, notes: offer.notes ?? '', action } : null,
    error: s.error ? { text: s.error, installer: s.installFailed && !s.failure } : null,
  };
}

export function updateCardShown(s: UpdateState): boolean {
  return s.available !== null || s.failure !== null;
}
