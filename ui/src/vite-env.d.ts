/// <reference types="vite/client" />

interface ImportMetaEnv {
  // Address of the developer console linked from the account view; set at build time.
  readonly VITE_CONSOLE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
