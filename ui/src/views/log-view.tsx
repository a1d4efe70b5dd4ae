import { useEffect, useRef, useState } from 'preact/hooks';
import { invoke } from '../invoke';
import { RefreshIcon } from '../icons';
import './log-view.css';

export function LogView() {
  const [text, setText] = useState('');
  const [loading, setLoading] = useState(false);
  // Counts answers, so that an unchanged log still scrolls to its end after a refresh.
  const [loads, setLoads] = useState(0);
  const logEl = useRef<HTMLPreElement>(null);

  const load = async () => {
    setLoading(true);
    try {
      const answer = await invoke<string>('get_log_content');
      setText(typeof answer === 'string' ? answer : '');
      setLoads((count) => count + 1);
    } catch {
      // The previous text stays.
    } finally {
      setLoading(false);
    }
  };

  useEffect(() => {
    void load();
  }, []);

  useEffect(() => {
    const el = logEl.current;
    if (loads > 0 && el) el.scrollTop = el.scrollHeight;
  }, [loads]);

  return (
    <div class="log-view">
      <div class="log-header">
        <div>
          <h1>运行日志</h1>
          <p class="subtitle">MCP 服务输出日志（最近 200 行）</p>
        </div>
        <button type="button" class="refresh-btn" disabled={loading} onClick={() => void load()}>
          <RefreshIcon size={14} />
          <span>{loading ? '加载中...' : '刷新'}</span>
        </button>
      </div>
      <pre class="log-content" ref={logEl}>
        {text === '' ? '暂无日志' : text}
      </pre>
    </div>
  );
}
