export function EditorSetup() {
  return (
    <div class="editor-setup">
      <h1>编辑器配置</h1>
      <p class="subtitle">一键配置 AI 编辑器的 MCP 连接，无需手动编辑 JSON</p>
    </div>
  );
}
