// Reports what the log view shows beyond views_probe.js, as "page: log {...}" whenever it changes:
// the search marks, the count beside the search field, the 跳到最新 button, the log's last line,
// and the text of the control under the pointer (a hover shows only while the page's thread is free).
(() => {
  let last = '';
  const report = () => {
    const log = document.querySelector('.log-content');
    const hovered = [...document.querySelectorAll(':hover')].at(-1);
    const text = log ? log.textContent : '';
    const state = JSON.stringify({
      marks: log ? [...log.querySelectorAll('mark.log-match')].map((m) => m.textContent) : [],
      count: (document.querySelector('.log-search-count') || {}).textContent || null,
      jump: document.querySelector('.jump-latest') !== null,
      lastLine: text.slice(text.lastIndexOf('\n') + 1),
      lines: text === '' ? 0 : text.split('\n').length,
      hovered: hovered ? ((hovered.closest('button, a, input') || hovered).textContent || '').trim() : null,
    });
    if (state !== last) {
      last = state;
      window.webkit.messageHandlers.vornmcpTest.postMessage(`log ${state}`);
    }
  };
  setInterval(report, 100);
})();
