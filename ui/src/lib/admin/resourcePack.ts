// The resource pack form: changed or not, and what a save sends.

export type PackMode = 'auto' | 'manual';

export function packChanged(savedMode: PackMode, savedAddress: string, mode: PackMode, address: string): boolean {
  return mode !== savedMode || (mode === 'manual' && address.trim() !== savedAddress);
}

export const packPayload = (mode: PackMode, address: string) => ({ mode, url: address.trim() || null });
