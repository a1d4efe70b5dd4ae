import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../invoke';
import { CodeIcon } from '../icons';
import type { EditorRecord } from '../status';
import './editor-setup.css';

export const MANUAL_SAMPLE = `{
  "mcpServers": {
    "vorn": {
      "command": "vornmcp",
      "args": ["mcp"]
    }
  }
}`;

function EditorCard({
  editor,
  busy,
  onConfigure,
}: {
  editor: EditorRecord;
  busy: boolean;
  onConfigure: (id: string) => void;
}) {
  let tag = { text: '未安装', tone: 'tag-gray' };
  if (editor.installed && editor.configured) tag = { text: '已配置', tone: 'tag-green' };
  else if (editor.installed) tag = { text: '未配置', tone: 'tag-yellow' };

  return (
    <div class="editor-card">
      <div class="editor-icon">
        <CodeIcon size={22} strokeWidth={1.5} />
      </div>
      <div class="editor-info">
        <div class="editor-name-row">
          <span class="editor-name">{editor.name}</span>
          <span class={`tag ${tag.tone}`}>{tag.text}</span>
        </div>
        <div class="config-path" title={editor.config_path ?? ''}>
          {editor.config_path ?? ''}
        </div>
      </div>
      {editor.installed && editor.configured && (
        <button type="button" class="config-btn done" disabled>
          ✓ 已完成
        </button>
      )}
      {editor.installed && !editor.configured && (
        <button type="button" class="config-btn" disabled={busy} onClick={() => onConfigure(editor.id)}>
          {busy ? '配置中...' : '一键配置'}
        </button>
      )}
    </div>
  );
}

export function EditorSetup() {
  const [editors, setEditors] = useState<EditorRecord[]>([]);
  const [busyId, setBusyId] = useState('');
  const [result, setResult] = useState('');

  useEffect(() => {
    invoke<EditorRecord[]>('detect_editors').then(
      (answer) => {
        if (Array.isArray(answer)) setEditors(answer);
      },
      () => {
        // The list stays empty.
      },
    );
  }, []);

  const configure = async (id: string) => {
    setBusyId(id);
    setResult('');
    try {
      const written = await invoke<string>('configure_editor', { editorId: id });
      setResult(String(written));
      const answer = await invoke<EditorRecord[]>('detect_editors');
      if (Array.isArray(answer)) setEditors(answer);
    } catch (error) {
      setResult(`配置失败: ${String(error)}`);
    } finally {
      // A configuration started meanwhile owns the busy id now; its button stays disabled.
      setBusyId((current) => (current === id ? '' : current));
    }
  };

  return (
    <div class="editor-setup">
      <h1>编辑器配置</h1>
      <p class="subtitle">一键配置 AI 编辑器的 MCP 连接，无需手动编辑 JSON</p>

      <div class="editor-list">
        {editors.map((editor) => (
          <EditorCard key={editor.id} editor={editor} busy={busyId === editor.id} onConfigure={configure} />
        ))}
      </div>

      {result !== '' && <div class="result-msg">{result}</div>}

      <div class="manual-section">
        <h3>手动配置</h3>
        <p>如果你使用其他编辑器，将以下内容添加到 MCP 配置文件中：</p>
        <pre class="code-block">{MANUAL_SAMPLE}</pre>
      </div>
    </div>
  );
}
