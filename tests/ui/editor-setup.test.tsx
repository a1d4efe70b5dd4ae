import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { EditorRecord } from '../../ui/src/commands';
import { EditorSetup } from '../../ui/src/views/editor-setup';
import { type Answer, answerWith, deferred, fail, type FakeNative, settle } from './fake-native';

vi.mock('../../ui/src/invoke', () => ({ invoke: vi.fn() }));

function record(id: string, name: string, installed: boolean, configured: boolean, path: string | null = `/home/u/.${id}/mcp.json`): EditorRecord {
  return { id, name, installed, configured, config_path: path };
}

let detections = 0;

const FOUR = [
  record('cursor', 'Cursor', true, false),
  record('claude', 'Claude Desktop', true, true, '/home/u/.claude/claude_desktop_config.json'),
  record('vscode', 'VS Code', false, false, null),
  record('windsurf', 'Windsurf', true, false),
];

function useNative(table: Record<string, Answer> = {}): FakeNative {
  return answerWith({ detect_editors: FOUR, ...table });
}

interface CardView {
  name: string;
  tag: string;
  tagClass: string;
  path: string;
  button: { text: string; done: boolean; disabled: boolean } | null;
}

function cards(): CardView[] {
  return [...document.querySelectorAll('.editor-card')].map((card) => {
    const tag = card.querySelector('.tag')!;
    const button = card.querySelector('button');
    return {
      name: card.querySelector('.editor-name')!.textContent!,
      tag: tag.textContent!,
      tagClass: [...tag.classList].filter((c) => c !== 'tag').join(' '),
      path: card.querySelector('.config-path')!.textContent!,
      button: button && { text: button.textContent!, done: button.classList.contains('done'), disabled: button.disabled },
    };
  });
}

function configureButton(name: string): HTMLButtonElement {
  const card = [...document.querySelectorAll('.editor-card')].find((c) => c.querySelector('.editor-name')!.textContent === name);
  return card!.querySelector('button') as HTMLButtonElement;
}

function result(): string | null {
  return document.querySelector('.result-msg')?.textContent ?? null;
}

afterEach(cleanup);

describe('EditorSetup list', () => {
  it('shows one card per record in answer order with its tag, path and button', async () => {
    useNative({ detect_editors: [...FOUR, record('zed', 'Zed', false, true)] });
    render(<EditorSetup />);
    await settle();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('编辑器配置');
    expect(document.querySelector('.subtitle')!.textContent).toBe('一键配置 AI 编辑器的 MCP 连接，无需手动编辑 JSON');
    expect(cards()).toEqual([
      { name: 'Cursor', tag: '未配置', tagClass: 'tag-yellow', path: '/home/u/.cursor/mcp.json', button: { text: '一键配置', done: false, disabled: false } },
      { name: 'Claude Desktop', tag: '已配置', tagClass: 'tag-green', path: '/home/u/.claude/claude_desktop_config.json', button: { text: '✓ 已完成', done: true, disabled: true } },
      { name: 'VS Code', tag: '未安装', tagClass: 'tag-gray', path: '', button: null },
      { name: 'Windsurf', tag: '未配置', tagClass: 'tag-yellow', path: '/home/u/.windsurf/mcp.json', button: { text: '一键配置', done: false, disabled: false } },
      { name: 'Zed', tag: '未安装', tagClass: 'tag-gray', path: '/home/u/.zed/mcp.json', button: null },
    ]);
    for (const icon of document.querySelectorAll('.editor-icon svg')) {
      expect(icon.getAttribute('width')).toBe('22');
      expect(icon.getAttribute('stroke-width')).toBe('1.5');
    }
  });

  it('leaves the list empty and silent when detection fails', async () => {
    useNative({ detect_editors: fail('boom') });
    render(<EditorSetup />);
    await settle();
    expect(cards()).toEqual([]);
    expect(result()).toBeNull();
    expect(document.body.textContent).not.toContain('boom');
  });

  it('shows the manual sample exactly', async () => {
    useNative();
    render(<EditorSetup />);
    await settle();
    expect(screen.getByText('手动配置')).toBeTruthy();
    expect(screen.getByText('如果你使用其他编辑器，将以下内容添加到 MCP 配置文件中：')).toBeTruthy();
    expect(document.querySelector('.code-block')!.textContent).toBe(
      '{\n  "mcpServers": {\n    "vorn": {\n      "command": "vornmcp",\n      "args": ["mcp"]\n    }\n  }\n}',
    );
  });
});

describe('EditorSetup configure', () => {
  it('writes, shows the answer and detects again', async () => {
    const written = deferred();
    const native = useNative({ configure_editor: written.promise });
    render(<EditorSetup />);
    await settle();
    fireEvent.click(configureButton('Cursor'));
    await settle();
    expect(native.calls.at(-1)).toEqual({ cmd: 'configure_editor', args: { editorId: 'cursor' } });
    expect(configureButton('Cursor')).toMatchObject({ textContent: '配置中...', disabled: true });
    expect(configureButton('Windsurf')).toMatchObject({ textContent: '一键配置', disabled: false });

    native.set('detect_editors', FOUR.map((r) => (r.id === 'cursor' ? { ...r, configured: true } : r)));
    written.resolve('✅ Cursor 配置已写入 /home/u/.cursor/mcp.json');
    await settle();
    expect(result()).toBe('✅ Cursor 配置已写入 /home/u/.cursor/mcp.json');
    expect(native.count('detect_editors')).toBe(2);
    expect(cards()[0]).toMatchObject({ tag: '已配置', button: { text: '✓ 已完成', done: true, disabled: true } });
  });

  it.each([
    { name: 'the write fails', table: { configure_editor: fail('mcpServers is not an object') }, text: '配置失败: mcpServers is not an object' },
    {
      name: 'the detection after the write fails',
      table: { configure_editor: '✅ Cursor 配置已写入 /x', detect_editors: () => (++detections === 1 ? FOUR : fail('detect failed')) },
      text: '配置失败: detect failed',
    },
  ])('shows "配置失败: " and the error when $name', async ({ table, text }) => {
    detections = 0;
    useNative(table);
    render(<EditorSetup />);
    await settle();
    fireEvent.click(configureButton('Cursor'));
    await settle();
    expect(result()).toBe(text);
    expect(configureButton('Cursor')).toMatchObject({ textContent: '一键配置', disabled: false });
  });

  it('disables only the busy editor; a second configuration takes the busy id over', async () => {
    const cursor = deferred();
    const windsurf = deferred();
    const native = useNative({ configure_editor: (args: { editorId: string }) => (args.editorId === 'cursor' ? cursor.promise : windsurf.promise) });
    render(<EditorSetup />);
    await settle();

    fireEvent.click(configureButton('Cursor'));
    await settle();
    fireEvent.click(configureButton('Windsurf'));
    await settle();
    expect(configureButton('Cursor')).toMatchObject({ textContent: '一键配置', disabled: false });
    expect(configureButton('Windsurf')).toMatchObject({ textContent: '配置中...', disabled: true });
    expect(result()).toBeNull();

    cursor.resolve('✅ Cursor 配置已写入 /c');
    await settle();
    expect(result()).toBe('✅ Cursor 配置已写入 /c');
    // Windsurf's call is still open, so its button stays disabled.
    expect(configureButton('Windsurf')).toMatchObject({ textContent: '配置中...', disabled: true });

    windsurf.reject('Permission denied (os error 13)');
    await settle();
    expect(result()).toBe('配置失败: Permission denied (os error 13)');
    expect(configureButton('Windsurf')).toMatchObject({ textContent: '一键配置', disabled: false });
    expect(native.calls.filter((c) => c.cmd === 'configure_editor').map((c) => c.args)).toEqual([
      { editorId: 'cursor' },
      { editorId: 'windsurf' },
    ]);
  });
});
