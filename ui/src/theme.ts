import { useEffect, useState } from 'preact/hooks';

const THEME_KEY = 'theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

// Local storage can be unavailable to a page on a custom scheme; that reads as "no choice".
function storedTheme(): string {
  try {
    return window.localStorage.getItem(THEME_KEY) ?? '';
  } catch {
    return '';
  }
}

function storeTheme(dark: boolean) {
  try {
    window.localStorage.setItem(THEME_KEY, dark ? 'dark' : 'light');
  } catch {
    // The choice then lasts only as long as the page.
  }
}

function systemPrefersDark(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches;
}

function initialDark(): boolean {
  const stored = storedTheme();
  return stored !== '' ? stored === 'dark' : systemPrefersDark();
}

// The page's theme: the stored choice where there is one, else the system's, followed while it changes.
export function useTheme(): { dark: boolean; toggle: () => void } {
  const [dark, setDark] = useState(initialDark);

  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const query = window.matchMedia(DARK_QUERY);
    const follow = (event: MediaQueryListEvent) => {
      if (storedTheme() === '') setDark(event.matches);
    };
    query.addEventListener('change', follow);
    // The system may have changed between the first render and this subscription.
    if (storedTheme() === '') setDark(query.matches);
    return () => query.removeEventListener('change', follow);
  }, []);

  const toggle = () => {
    const next = !dark;
    setDark(next);
    storeTheme(next);
  };

  return { dark, toggle };
}
