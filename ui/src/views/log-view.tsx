export function LogView() {
  return (
    <div class="log-view">
      <h1>运行日志</h1>
      <p class="subtitle">MCP 服务输出日志（最近 200 行）</p>
    </div>
  );
}
