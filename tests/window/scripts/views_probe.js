// Watches the page and reports what it shows as "page: state {...}" whenever that changes, after
// the change has been painted. The test drives the page with real pointer clicks and key presses
// at the places reported here, so the page is used as a person would use it.
(() => {
  const report = (name, value) =>
    window.webkit.messageHandlers.vornmcpTest.postMessage(`${name} ${JSON.stringify(value)}`);
  const one = (selector) => {
    const element = document.querySelector(selector);
    return element ? element.textContent.trim() : null;
  };
  const place = (element) => {
    const box = element.getBoundingClientRect();
    const visible = box.width > 0 && box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
    return visible ? { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) } : null;
  };

  const snapshot = () => {
    const log = document.querySelector('.log-content');
    const focused = document.activeElement;
    return {
      view: one('.nav-item.active'),
      theme: (document.querySelector('.app') || { className: '' }).className,
      footer: one('.sidebar-footer'),
      dot: (document.querySelector('.status-dot') || { className: '' }).className,
      title: one('.content h1'),
      banner: one('.install-banner .install-title'),
      installError: one('.install-error'),
      cliBadge: one('.cli-badge'),
      cards: [...document.querySelectorAll('.stat-card')].map((card) => ({
        label: (card.querySelector('.stat-label') || {}).textContent || '',
        value: (card.querySelector('.stat-value') || {}).textContent || '',
        badge: card.querySelector('.stat-badge') ? card.querySelector('.stat-badge').textContent : null,
        tile: (card.querySelector('.stat-icon') || { className: '' }).className,
      })),
      loginHeading: one('.login-card h2'),
      keyPreview: one('.key-preview'),
      loginError: one('.login-error'),
      editors: [...document.querySelectorAll('.editor-card')].map((card) => ({
        name: (card.querySelector('.editor-name') || {}).textContent || '',
        tag: (card.querySelector('.tag') || {}).textContent || '',
        tagClass: (card.querySelector('.tag') || { className: '' }).className,
        path: (card.querySelector('.config-path') || {}).textContent || '',
        button: card.querySelector('.config-btn') ? card.querySelector('.config-btn').textContent.trim() : null,
        bottom: Math.ceil(card.getBoundingClientRect().bottom),
      })),
      // Where the scrolling content ends on screen, and how far it is scrolled.
      content: document.querySelector('.content')
        ? {
            bottom: Math.floor(document.querySelector('.content').getBoundingClientRect().bottom),
            top: document.querySelector('.content').scrollTop,
          }
        : null,
      projectPath: one('.project-path'),
      projectFiles: [...document.querySelectorAll('.project-file')].map((row) => ({
        file: (row.querySelector('.project-file-name') || {}).textContent || '',
        tag: (row.querySelector('.tag') || {}).textContent || '',
        path: (row.querySelector('.config-path') || {}).textContent || '',
        clients: [...row.querySelectorAll('.project-client-name')].map((name) => name.textContent),
        result: row.querySelector('.result-msg') ? row.querySelector('.result-msg').textContent : null,
        buttons: [...row.querySelectorAll('button')].map((button) => ({
          text: button.textContent.trim(),
          cls: button.getAttribute('class') || 'button',
          disabled: button.disabled === true,
          at: place(button),
        })),
      })),
      result: one('.result-msg'),
      log: log ? { text: log.textContent, top: log.scrollTop, height: log.scrollHeight, view: log.clientHeight } : null,
      focus: focused && focused !== document.body ? focused.className || focused.tagName : null,
      controls: [...document.querySelectorAll('button, input, a')].map((element) => ({
        text: (element.textContent || '').trim() || element.getAttribute('placeholder') || '',
        cls: element.getAttribute('class') || element.tagName.toLowerCase(),
        disabled: element.disabled === true,
        value: element.tagName === 'INPUT' ? element.value : undefined,
        at: place(element),
      })),
    };
  };

  let last = '';
  let pending = false;
  const send = () => {
    pending = false;
    const state = JSON.stringify(snapshot());
    if (state !== last) {
      last = state;
      window.webkit.messageHandlers.vornmcpTest.postMessage(`state ${state}`);
    }
  };
  // Two frames: the first lays the change out, the second has painted it.
  const schedule = () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => requestAnimationFrame(send));
  };

  const start = () => {
    if (!document.querySelector('.sidebar-footer')) {
      setTimeout(start, 50);
      return;
    }
    new MutationObserver(schedule).observe(document.body, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
    });
    document.addEventListener('scroll', schedule, true);
    // Focus and scroll positions change without a mutation; look again now and then.
    setInterval(schedule, 250);
    report('ready', location.href);
    schedule();
  };
  start();
})();
