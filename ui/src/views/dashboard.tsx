import type { StatusRecord } from '../status';

export function Dashboard(_props: { status: StatusRecord; onRefresh: () => void }) {
  return (
    <div class="dashboard">
      <h1>控制面板</h1>
      <p class="subtitle">Vorn MCP 服务状态概览</p>
    </div>
  );
}
