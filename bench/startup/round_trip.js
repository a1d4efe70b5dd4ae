// 1000 sequential get_status calls once the page has settled, between two markers. The native side
// stamps each arrival; with one call at a time the gap between two arrivals is one round trip.
(async () => {
  const report = (name, value) => window.webkit.messageHandlers.vornmcpTest.postMessage(`${name} ${JSON.stringify(value)}`);
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  for (let i = 0; i < 600 && !document.querySelector('.sidebar-footer'); i++) await sleep(100);
  await sleep(2000);
  const handler = window.webkit.messageHandlers.vornmcp;
  report('round-trip-start', 1000);
  const started = performance.now();
  for (let i = 0; i < 1000; i++) {
    try {
      await handler.postMessage({ cmd: 'get_status', args: {} });
    } catch (error) {
      // The reference answers with an error; the time is what counts.
    }
  }
  report('round-trip-done', performance.now() - started);
})();
