import type { ComponentType } from 'preact';
import { useCallback, useEffect, useState } from 'preact/hooks';
import { invoke } from './invoke';
import { CodeIcon, MoonIcon, PageIcon, SignInIcon, SunIcon, TilesIcon } from './icons';
import { INITIAL_STATUS, type StatusRecord } from './status';
import { Dashboard } from './views/dashboard';
import { EditorSetup } from './views/editor-setup';
import { LoginView } from './views/login-view';
import { LogView } from './views/log-view';

export type ViewId = 'dashboard' | 'login' | 'editors' | 'logs';

export const STATUS_POLL_MS = 5000;
const THEME_KEY = 'theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

const NAV_ENTRIES: { id: ViewId; label: string; icon: ComponentType<{ size: number }> }[] = [
  { id: 'dashboard', label: '控制面板', icon: TilesIcon },
  { id: 'login', label: '账户认证', icon: SignInIcon },
  { id: 'editors', label: '编辑器配置', icon: CodeIcon },
  { id: 'logs', label: '运行日志', icon: PageIcon },
];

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

export function App() {
  const [view, setView] = useState<ViewId>('dashboard');
  const [dark, setDark] = useState(initialDark);
  const [status, setStatus] = useState<StatusRecord>(INITIAL_STATUS);

  const poll = useCallback(() => {
    invoke<StatusRecord>('get_status').then(
      (answer) => {
        if (answer !== null && typeof answer === 'object') setStatus(answer);
      },
      () => {
        // A failed poll keeps the last record; the next tick tries again.
      },
    );
  }, []);

  useEffect(() => {
    poll();
    const timer = window.setInterval(poll, STATUS_POLL_MS);
    return () => window.clearInterval(timer);
  }, [poll]);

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

  const toggleTheme = () => {
    const next = !dark;
    setDark(next);
    storeTheme(next);
  };

  return (
    <div class={`app ${dark ? 'theme-dark' : 'theme-light'}`}>
      <aside class="sidebar">
        <div class="sidebar-logo">
          <div class="logo-icon">V</div>
          <span class="logo-text">Vornmcp</span>
        </div>
        <nav class="sidebar-nav">
          {NAV_ENTRIES.map(({ id, label, icon: NavIcon }) => (
            <button
              key={id}
              type="button"
              class={id === view ? 'nav-item active' : 'nav-item'}
              onClick={() => {
                if (id !== view) setView(id);
              }}
            >
              <NavIcon size={18} />
              <span>{label}</span>
            </button>
          ))}
        </nav>
        <div class="sidebar-bottom">
          <button
            type="button"
            class="theme-toggle"
            title={dark ? '切换到亮色模式' : '切换到暗色模式'}
            aria-label={dark ? '切换到亮色模式' : '切换到暗色模式'}
            onClick={toggleTheme}
          >
            {dark ? <SunIcon size={16} /> : <MoonIcon size={16} />}
          </button>
          <div class="sidebar-footer">
            <span class={`status-dot ${status.running ? 'online' : 'offline'}`} />
            <span>{status.running ? 'MCP 运行中' : 'MCP 已停止'}</span>
          </div>
        </div>
      </aside>
      <main class="content">
        {view === 'dashboard' && <Dashboard status={status} onRefresh={poll} />}
        {view === 'login' && <LoginView status={status} onRefresh={poll} />}
        {view === 'editors' && <EditorSetup />}
        {view === 'logs' && <LogView />}
      </main>
    </div>
  );
}
