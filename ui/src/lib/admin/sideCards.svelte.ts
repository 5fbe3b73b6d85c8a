// The data of the administration cards that apply at once, read in the page's opening sequence.
import { invoke } from '../bridge';
import type { PackMode } from './resourcePack';
import type { Server } from './servers';

export type LauncherEntry = { version: string; notes: string | null; publishedAt: string };
export type CommunityImage = { id: string; url: string; bytes: number };
type Pack = { mode: PackMode; url: string | null };

export class SideCards {
  savedServers: Server[] = $state([]);
  editedServers: Server[] = $state([]);
  signingKey: string | null = $state(null);
  packSavedMode: PackMode = $state('auto');
  packSavedAddress = $state('');
  packMode: PackMode = $state('auto');
  packAddress = $state('');
  packSavedMark = $state(false);
  launcherHistory: LauncherEntry[] = $state([]);
  deviceKey: string | null = $state(null);
  loginImages: CommunityImage[] = $state([]);
  welcomeImage: CommunityImage | null = $state(null);

  takeServers(servers: Server[]) {
    this.savedServers = servers;
    this.editedServers = structuredClone(servers);
  }

  takePack(pack: Pack) {
    this.packSavedMode = this.packMode = pack.mode === 'manual' ? 'manual' : 'auto';
    this.packSavedAddress = this.packAddress = pack.url ?? '';
  }

  async readLoginImages() {
    this.loginImages = (await invoke<CommunityImage[]>('get_login_images')) ?? [];
  }

  async readWelcomeImage() {
    this.welcomeImage = (await invoke<CommunityImage | null>('get_welcome_image')) ?? null;
  }

  // One after the other; the first failure stops the rest and what was read stays.
  async open() {
    this.takeServers((await invoke<{ servers: Server[] }>('admin_get_servers')).servers ?? []);
    this.signingKey = (await invoke<{ publicKey: string | null }>('admin_signing_status'))?.publicKey ?? null;
    this.takePack(await invoke<Pack>('admin_get_resourcepack'));
    this.launcherHistory = (await invoke<{ entries: LauncherEntry[] }>('admin_get_launcher_history')).entries ?? [];
    this.deviceKey = (await invoke<{ publicKey: string | null }>('admin_devices_signing_key'))?.publicKey ?? null;
    await this.readLoginImages();
    await this.readWelcomeImage();
  }
}
