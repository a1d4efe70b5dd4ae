import { useLayoutEffect, useRef } from 'preact/hooks';
import { RefreshIcon } from '../icons';
import { PageHeader } from '../page-header';
import { useCommand } from '../use-command';
import './log-view.css';

export function LogView() {
  const log = useCommand('get_log_content', { accept: (answer) => typeof answer === 'string' });
  // A failed load keeps the text of the one before.
  const text = log.value ?? '';
  const logEl = useRef<HTMLPreElement>(null);

  // Before the browser paints: a long tail shows at its end from its first frame, never at its top
  // first. Follows the count of answers, so an unchanged log still scrolls to its end after a refresh.
  useLayoutEffect(() => {
    const el = logEl.current;
    if (log.answers > 0 && el) el.scrollTop = el.scrollHeight;
  }, [log.answers]);

  let shown = text;
  let state = 'text';
  if (log.answers === 0 && log.error === null) {
    shown = '正在读取日志…';
    state = 'placeholder';
  } else if (text === '' && log.error !== null) {
    shown = `无法读取日志: ${log.error}`;
    state = 'error';
  } else if (text === '') {
    shown = '暂无日志';
    state = 'placeholder';
  }

  return (
    <div class="log-view">
      <div class="log-header">
        <div>
          <PageHeader title="运行日志" subtitle="MCP 服务输出日志（最近 200 行）" />
        </div>
        <button type="button" class="refresh-btn" disabled={log.loading} onClick={log.reload}>
          <RefreshIcon size={14} />
          <span>{log.loading ? '加载中...' : '刷新'}</span>
        </button>
      </div>
      {state === 'text' && log.error !== null && (
        <div class="log-error" role="alert">
          刷新失败，显示的是上次读取的日志: {log.error}
        </div>
      )}
      {/* Focusable, so the log scrolls from the keyboard too. */}
      <pre
        class={state === 'text' ? 'log-content' : `log-content ${state}`}
        ref={logEl}
        tabIndex={0}
        role="region"
        aria-label="日志内容"
        aria-busy={state === 'placeholder' && log.answers === 0 ? 'true' : undefined}
      >
        {shown}
      </pre>
    </div>
  );
}
