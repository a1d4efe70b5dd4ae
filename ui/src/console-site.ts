// The maker's console site: a build setting (VITE_CONSOLE_URL); the path is the console's.
export const CONSOLE_URL: string = import.meta.env.VITE_CONSOLE_URL || 'https://vorn.dev/developer';

// The site's front page, where the tool can be had when this build cannot download it.
export const CONSOLE_SITE: { href: string; host: string } = (() => {
  try {
    const url = new URL(CONSOLE_URL);
    return { href: `${url.origin}/`, host: url.host };
  } catch {
    return { href: CONSOLE_URL, host: CONSOLE_URL };
  }
})();
