// Opens the log view as soon as the sidebar is there, then reports "page: log-open".
(() => {
  const open = () => {
    const item = [...document.querySelectorAll('.nav-item')].find((e) => e.textContent.trim() === '运行日志');
    if (!item) {
      setTimeout(open, 50);
      return;
    }
    item.click();
    const shown = () => {
      if (document.querySelector('.log-content')) {
        window.webkit.messageHandlers.vornmcpTest.postMessage('log-open');
      } else {
        setTimeout(shown, 50);
      }
    };
    shown();
  };
  open();
})();
