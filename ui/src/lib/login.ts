// The sign-in screen's logic: the cached photo list, the progress bar and the error text.

export const LOGIN_IMAGES_KEY = 'ov-login-images';

// A missing, unreadable or non-array value is an empty list; non-text elements are dropped.
export function readLoginImages(storage: Pick<Storage, 'getItem'> | null): string[] {
  try {
    const value = JSON.parse(storage?.getItem(LOGIN_IMAGES_KEY) ?? '[]');
    return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

export function writeLoginImages(storage: Pick<Storage, 'setItem'> | null, urls: string[]) {
  try {
    storage?.setItem(LOGIN_IMAGES_KEY, JSON.stringify(urls));
  } catch {
    // A refused write leaves the old list.
  }
}

// The addresses of a get_login_images answer; null when the answer is not a list.
export function loginImageUrls(answer: unknown): string[] | null {
  if (!Array.isArray(answer)) return null;
  return answer
    .map((image) => (typeof image === 'object' && image !== null ? (image as { url?: unknown }).url : null))
    .filter((url): url is string => typeof url === 'string');
}

export function pickLoginImage(cached: string[], builtIn: string, random: () => number = Math.random): string {
  if (cached.length === 0) return builtIn;
  return cached[Math.min(cached.length - 1, Math.floor(random() * cached.length))];
}

export function loginPercent(progress: { completed: number; total: number } | null): number {
  if (!progress || !(progress.total > 0)) return 4;
  return Math.max(4, Math.round((progress.completed / progress.total) * 100));
}

// "Lead. Rest": the lead keeps its full stop; without ". " the whole message is the lead.
export function splitError(message: string): { lead: string; rest: string } {
  const at = message.indexOf('. ');
  if (at < 0) return { lead: message, rest: '' };
  return { lead: message.slice(0, at + 1), rest: message.slice(at + 2) };
}

export const LOGIN_TEXTS = {
  waiting: 'Un instant',
  failed: 'Connexion impossible',
  signIn: 'Connexion',
  browser: 'Une fenêtre s’est ouverte dans votre navigateur. Terminez la connexion, puis revenez ici.',
  loading: 'Chargement…',
  cancel: 'Annuler',
  retry: 'Réessayer',
  invite: 'Connectez-vous avec le compte Microsoft de votre profil Minecraft pour lancer le jeu.',
  button: 'Se connecter avec Microsoft',
  tagline: 'Le jeu, les mods et les mises à jour, au même endroit.',
  photo: 'La maison de Orvelle',
  footer: 'Orvelle Launcher',
} as const;

export function loginHeading(status: string): string {
  if (status === 'checking' || status === 'authenticating') return LOGIN_TEXTS.waiting;
  if (status === 'error') return LOGIN_TEXTS.failed;
  return LOGIN_TEXTS.signIn;
}
