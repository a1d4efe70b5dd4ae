import type { ClientState, EditorRecord } from './commands';

const STATES: readonly ClientState[] = [
  'not-installed',
  'not-configured',
  'configured',
  'outdated',
  'unreadable',
  'by-link',
];

// The record's state; a record without one (an older panel) is read from its two flags.
export function clientStateOf(record: EditorRecord): ClientState {
  if (STATES.includes(record.state)) return record.state;
  if (!record.installed) return 'not-installed';
  return record.configured ? 'configured' : 'not-configured';
}

// The client's file holds an entry of ours, current or not: it can be tested and removed.
export function hasOurEntry(record: EditorRecord): boolean {
  const state = clientStateOf(record);
  return state === 'configured' || state === 'outdated';
}

export const STATE_TAGS: Record<ClientState, { text: string; tone: string }> = {
  'not-installed': { text: '未安装', tone: 'tag-gray' },
  'not-configured': { text: '未配置', tone: 'tag-yellow' },
  configured: { text: '已配置', tone: 'tag-green' },
  outdated: { text: '需更新', tone: 'tag-blue' },
  unreadable: { text: '文件无法解析', tone: 'tag-red' },
  'by-link': { text: '链接添加', tone: 'tag-blue' },
};

export function isEditorList(answer: unknown): answer is EditorRecord[] {
  return (
    Array.isArray(answer) &&
    answer.every(
      (record) =>
        record !== null &&
        typeof record === 'object' &&
        typeof record.id === 'string' &&
        typeof record.name === 'string',
    )
  );
}
