import { useEffect, useRef } from 'preact/hooks';
import { RefreshIcon } from '../icons';
import { PageHeader } from '../page-header';
import { useCommand } from '../use-command';
import './log-view.css';

export function LogView() {
  const log = useCommand('get_log_content');
  // A failed load keeps the text of the one before.
  const text = typeof log.value === 'string' ? log.value : '';
  const logEl = useRef<HTMLPreElement>(null);

  // Follows the count of answers, so that an unchanged log still scrolls to its end after a refresh.
  useEffect(() => {
    const el = logEl.current;
    if (log.answers > 0 && el) el.scrollTop = el.scrollHeight;
  }, [log.answers]);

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
      <pre class="log-content" ref={logEl}>
        {text === '' ? '暂无日志' : text}
      </pre>
    </div>
  );
}
