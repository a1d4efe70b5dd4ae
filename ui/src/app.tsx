import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { StatusRecord } from './commands';
import { CodeIcon, MoonIcon, PageIcon, SignInIcon, SunIcon, TilesIcon } from './icons';
import { useTheme } from './theme';
import { useCommand } from './use-command';
import { Dashboard } from './views/dashboard';
import { EditorSetup } from './views/editor-setup';
import { LoginView } from './views/login-view';
import { LogView } from './views/log-view';

export type ViewId = 'dashboard' | 'login' | 'editors' | 'logs';

export const STATUS_POLL_MS = 5000;

// What the page shows until the first status answer: nothing running, nobody logged in.
const INITIAL_STATUS: StatusRecord = {
  running: false,
  pid: null,
  logged_in: false,
  app_key_preview: null,
};

const NAV_ENTRIES: { id: ViewId; label: string; icon: ComponentType<{ size: number }> }[] = [
  { id: 'dashboard', label: '控制面板', icon: TilesIcon },
  { id: 'login', label: '账户认证', icon: SignInIcon },
  { id: 'editors', label: '编辑器配置', icon: CodeIcon },
  { id: 'logs', label: '运行日志', icon: PageIcon },
];

function isRecord(answer: unknown): boolean {
  return answer !== null && typeof answer === 'object';
}

export function App() {
  const [view, setView] = useState<ViewId>('dashboard');
  const { dark, toggle: toggleTheme } = useTheme();
  // Polls are not serialised: the answer that arrives last sets the record, and a failure keeps it.
  const statusPoll = useCommand('get_status', { accept: isRecord });
  const status = statusPoll.value ?? INITIAL_STATUS;
  const poll = statusPoll.reload;

  useEffect(() => {
    const timer = window.setInterval(poll, STATUS_POLL_MS);
    return () => window.clearInterval(timer);
  }, [poll]);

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
