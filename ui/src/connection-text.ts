import type { ConnectionStage } from './commands';

const STAGE_TEXT: Record<ConnectionStage, string> = {
  'not-configured': '未配置',
  'not-found': '找不到命令',
  spawn: '无法启动',
  initialize: '初始化失败',
  tools: '读取工具列表失败',
  timeout: '超时',
};

export interface ConnectionLine {
  ok: boolean;
  text: string;
  // The server's last words on standard error, for a failure that has them.
  detail: string;
  // Where the panel found the tool the client's own PATH lacks: the entry can name it instead.
  absolutePath?: string;
}

function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

// What the page says about one connection test: "连接正常 · 3 个工具 · 85 ms", or the stage and the
// error. An answer of another shape reads as a failure, not as a success.
export function connectionLine(answer: unknown): ConnectionLine {
  const result: Partial<Record<string, unknown>> = answer !== null && typeof answer === 'object' ? answer : {};
  if (result.ok === true && isNumber(result.tools) && isNumber(result.millis)) {
    return { ok: true, text: `连接正常 · ${result.tools} 个工具 · ${Math.round(result.millis)} ms`, detail: '' };
  }
  if (result.ok === false && result.stage === 'not-found' && typeof result.absolute_path === 'string') {
    const path = result.absolute_path;
    return {
      ok: false,
      text: `找不到命令：此客户端的 PATH 中没有 vornmcp，它在 ${path}`,
      detail: '',
      absolutePath: path,
    };
  }
  if (result.ok === false) {
    const stage =
      typeof result.stage === 'string' && result.stage in STAGE_TEXT
        ? STAGE_TEXT[result.stage as ConnectionStage]
        : '连接失败';
    const error = typeof result.error === 'string' && result.error !== '' ? `：${result.error}` : '';
    const detail = typeof result.stderr_tail === 'string' ? result.stderr_tail : '';
    return { ok: false, text: `${stage}${error}`, detail };
  }
  return { ok: false, text: '测试连接: 无法识别的应答', detail: '' };
}
