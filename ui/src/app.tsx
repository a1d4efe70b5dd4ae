import type { ComponentType } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { AnnounceProvider, useLiveRegion } from './announce';
import { CodeIcon, MoonIcon, PageIcon, SignInIcon, SunIcon, TilesIcon } from './icons';
import { useServiceStatus } from './service-status';
import { useTheme } from './theme';
import { Dashboard } from './views/dashboard';
import { EditorSetup } from './views/editor-setup';
import { LoginView } from './views/login-view';
import { LogView } from './views/log-view';

export { STATUS_POLL_MS } from './service-status';

export type ViewId = 'dashboard' | 'login' | 'editors' | 'logs';

const NAV_ENTRIES: { id: ViewId; label: string; icon: ComponentType<{ size: number }> }[] = [
  { id: 'dashboard', label: '控制面板', icon: TilesIcon },
  { id: 'login', label: '账户认证', icon: SignInIcon },
  { id: 'editors', label: '编辑器配置', icon: CodeIcon },
  { id: 'logs', label: '运行日志', icon: PageIcon },
];

function footerOf(running: boolean | undefined): { dot: string; text: string } {
  if (running === undefined) return { dot: 'checking', text: 'MCP 检测中…' };
  return running ? { dot: 'online', text: 'MCP 运行中' } : { dot: 'offline', text: 'MCP 已停止' };
}

export function App() {
  const [view, setView] = useState<ViewId>('dashboard');
  const { dark, toggle: toggleTheme } = useTheme();
  const { status, poll, set: setStatus } = useServiceStatus();
  const { announce, region } = useLiveRegion();

  // Says when the service starts or stops; the first record is no change.
  const lastRunning = useRef<boolean | undefined>(undefined);
  const running = status?.running;
  useEffect(() => {
    const before = lastRunning.current;
    lastRunning.current = running;
    if (before !== undefined && running !== undefined && before !== running) {
      announce(running ? 'MCP 服务已启动' : 'MCP 服务已停止');
    }
  }, [running, announce]);

  const footer = footerOf(running);
  const themeLabel = dark ? '切换到亮色模式' : '切换到暗色模式';

  return (
    <AnnounceProvider value={announce}>
      <div class={`app ${dark ? 'theme-dark' : 'theme-light'}`}>
        <aside class="sidebar">
          <div class="sidebar-logo">
            <div class="logo-icon" aria-hidden="true">
              V
            </div>
            <span class="logo-text">Vornmcp</span>
          </div>
          <nav class="sidebar-nav" aria-label="主导航">
            {NAV_ENTRIES.map(({ id, label, icon: NavIcon }) => (
              <button
                key={id}
                type="button"
                class={id === view ? 'nav-item active' : 'nav-item'}
                aria-current={id === view ? 'page' : undefined}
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
            <button type="button" class="theme-toggle" title={themeLabel} aria-label={themeLabel} onClick={toggleTheme}>
              {dark ? <SunIcon size={16} /> : <MoonIcon size={16} />}
            </button>
            <div class="sidebar-footer">
              <span class={`status-dot ${footer.dot}`} />
              <span>{footer.text}</span>
            </div>
          </div>
        </aside>
        <main class="content">
          {view === 'dashboard' && <Dashboard status={status} onRefresh={poll} onStatus={setStatus} />}
          {view === 'login' && <LoginView status={status} onRefresh={poll} />}
          {view === 'editors' && <EditorSetup />}
          {view === 'logs' && <LogView />}
        </main>
        {region}
      </div>
    </AnnounceProvider>
  );
}
