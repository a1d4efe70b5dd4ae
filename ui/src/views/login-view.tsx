import { useEffect, useRef, useState } from 'preact/hooks';
import type { StatusRecord } from '../commands';
import { CheckCircleIcon, PadlockIcon } from '../icons';
import { invoke } from '../invoke';
import { PageHeader } from '../page-header';
import '../primary-button.css';
import './login-view.css';

// The host is a build setting (VITE_CONSOLE_URL); the path is the console's.
export const CONSOLE_URL: string = import.meta.env.VITE_CONSOLE_URL || 'https://vorn.dev/developer';

export function LoginView({ status, onRefresh }: { status: StatusRecord; onRefresh: () => void }) {
  const [key, setKey] = useState('');
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const input = useRef<HTMLInputElement>(null);

  // The autofocus attribute acts only at page load; this view is created by a click.
  useEffect(() => {
    input.current?.focus();
  }, [status.logged_in]);

  const submit = async (event: Event) => {
    event.preventDefault();
    const trimmed = key.trim();
    if (trimmed === '' || saving) return;
    setSaving(true);
    setError('');
    try {
      await invoke('save_login', { key: trimmed });
      setKey('');
      onRefresh();
    } catch (reason) {
      setError(String(reason));
    } finally {
      setSaving(false);
    }
  };

  const logout = () => {
    invoke('logout').then(onRefresh, () => {
      // Nothing changed on disk that the next status poll would not show.
    });
  };

  if (status.logged_in) {
    return (
      <div class="login-view">
        <PageHeader title="账户认证" subtitle="登录 Vorn 平台以使用全部功能" />
        <div class="login-card logged-in">
          <div class="login-icon green">
            <CheckCircleIcon size={40} />
          </div>
          <h2>已登录</h2>
          <p>
            AppKey: <span class="key-preview">{status.app_key_preview ?? ''}</span>
          </p>
          <button type="button" class="logout-btn" onClick={logout}>
            退出登录
          </button>
        </div>
      </div>
    );
  }

  return (
    <div class="login-view">
      <PageHeader title="账户认证" subtitle="登录 Vorn 平台以使用全部功能" />
      <div class="login-card">
        <div class="login-icon">
          <PadlockIcon size={40} />
        </div>
        <h2>输入 AppKey</h2>
        <p>
          在{' '}
          <a href={CONSOLE_URL} target="_blank" rel="noreferrer">
            控制台
          </a>{' '}
          获取你的 AppKey
        </p>
        <form onSubmit={submit}>
          <input
            ref={input}
            class="login-input"
            type="text"
            placeholder="输入你的 AppKey"
            autoFocus
            autoComplete="off"
            spellcheck={false}
            value={key}
            onInput={(event) => setKey(event.currentTarget.value)}
          />
          <button type="submit" class="primary-btn login-btn" disabled={saving || key.trim() === ''}>
            {saving ? '保存中...' : '登录'}
          </button>
        </form>
        {error !== '' && <div class="login-error">{error}</div>}
      </div>
    </div>
  );
}
