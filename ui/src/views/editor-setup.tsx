import { useState } from 'preact/hooks';
import type { EditorRecord } from '../commands';
import { CodeIcon } from '../icons';
import { invoke } from '../invoke';
import { PageHeader } from '../page-header';
import { useCommand } from '../use-command';
import '../primary-button.css';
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
        <button type="button" class="primary-btn config-btn done" disabled>
          ✓ 已完成
        </button>
      )}
      {editor.installed && !editor.configured && (
        <button type="button" class="primary-btn config-btn" disabled={busy} onClick={() => onConfigure(editor.id)}>
          {busy ? '配置中...' : '一键配置'}
        </button>
      )}
    </div>
  );
}

export function EditorSetup() {
  // A failed detection leaves the list as it was: empty at first.
  const detection = useCommand('detect_editors', { accept: Array.isArray });
  const editors = detection.value ?? [];
  const [busyId, setBusyId] = useState('');
  const [result, setResult] = useState('');

  const configure = async (id: string) => {
    setBusyId(id);
    setResult('');
    try {
      const written = await invoke('configure_editor', { editorId: id });
      setResult(String(written));
      await detection.run();
    } catch (error) {
      setResult(`配置失败: ${String(error)}`);
    } finally {
      // A configuration started meanwhile owns the busy id now; its button stays disabled.
      setBusyId((current) => (current === id ? '' : current));
    }
  };

  return (
    <div class="editor-setup">
      <PageHeader title="编辑器配置" subtitle="一键配置 AI 编辑器的 MCP 连接，无需手动编辑 JSON" />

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
