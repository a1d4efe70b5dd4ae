// Answer shapes of the native commands the page reads.

export interface StatusRecord {
  running: boolean;
  pid: number | null;
  logged_in: boolean;
  app_key_preview: string | null;
}

export const INITIAL_STATUS: StatusRecord = {
  running: false,
  pid: null,
  logged_in: false,
  app_key_preview: null,
};

export interface CliRecord {
  installed: boolean;
  path: string | null;
  version: string | null;
}

export interface DockerRecord {
  installed: boolean;
  running: boolean;
  version: string | null;
}

export interface EditorRecord {
  id: string;
  name: string;
  installed: boolean;
  configured: boolean;
  config_path: string | null;
}
