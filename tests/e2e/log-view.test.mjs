// The log view in Debian's Chromium with the largest answers the native side can give: the tail is
// at most the last MiB of the log, its lines cut at 16 KiB. The view must paint it and stay usable.
// What it cost (script, layout and whole-task time from Chromium's own counters) is printed beside
// the cost of an ordinary 200-line log in the same run, not asserted: the machine is shared.
import assert from 'node:assert/strict';
import { readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, normalize, sep } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const repo = fileURLToPath(new URL('../..', import.meta.url));
const dist = join(repo, 'ui', 'dist');
const { chromium } = createRequire(join(repo, 'ui', 'package.json'))('playwright-core');

const MIB = 1024 * 1024;
const LINE_LIMIT = 16 * 1024;
const MARKER = '[…前部已省略] ';

// Texts of about one MiB of UTF-8, as get_log_content answers them.
function linesOf(pattern, lineLength, totalBytes) {
  const lines = [];
  let bytes = 0;
  while (bytes < totalBytes && lines.length < 200) {
    const line = MARKER + pattern.repeat(Math.ceil(lineLength / pattern.length)).slice(0, lineLength);
    lines.push(line);
    bytes += Buffer.byteLength(line) + 1;
  }
  return lines.join('\n');
}
const ORDINARY = Array.from(
  { length: 200 },
  (_, i) =>
    `2025-01-06 10:00:${String(i % 60).padStart(2, '0')} INFO  mcp request ${i + 1}: tools/list answered in 4 ms`,
).join('\n');
const CASES = [
  ['64 cut lines of 16 KiB without a space', linesOf('x', LINE_LIMIT, MIB)],
  ['200 lines of 5 KiB of words', linesOf('INFO mcp request handled in 3 ms ', 5 * 1024, MIB)],
  ['Chinese text, 16 KiB lines', linesOf('服务日志输出', LINE_LIMIT / 3, MIB)],
  ['invalid bytes turned into U+FFFD', linesOf('\uFFFD', LINE_LIMIT / 3, MIB)],
];

function serveDist() {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
  const server = http.createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const file = normalize(join(dist, path === '/' ? 'index.html' : decodeURIComponent(path)));
    const type = types[extname(file)];
    if (!file.startsWith(dist + sep) || !type || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': type }).end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function installFakeNative(log) {
  const answers = {
    get_status: { ok: { running: true, pid: 4821, logged_in: true, app_key_preview: 'ak-7f3c9...' } },
    check_cli: { ok: { installed: true, path: '/usr/local/bin/vornmcp', version: '1.4.2' } },
    check_docker: { ok: { installed: true, running: true, version: '27.3.1' } },
    install_skill: { ok: { installed: true, message: 'Vorn Skill 已安装', unpacked: false } },
    detect_editors: { ok: [] },
    get_log_content: { ok: log },
    'plugin:log|watch': { ok: 1 },
    'plugin:log|unwatch': { ok: true },
  };
  const postMessage = (message) => {
    const answer = answers[message.cmd];
    if (answer === undefined) return Promise.reject(new Error(`unknown command: ${message.cmd}`));
    return new Promise((resolve) => setTimeout(() => resolve(answer), 5));
  };
  window.webkit = { messageHandlers: { vornmcp: { postMessage } } };
}

let server;
let browser;

before(async () => {
  assert.ok(statSync(join(dist, 'index.html'), { throwIfNoEntry: false }), `${dist} is missing: build the page first`);
  server = await serveDist();
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

const metric = (all, name) => all.metrics.find((entry) => entry.name === name).value * 1000;
const FIGURES = ['ScriptDuration', 'LayoutDuration', 'RecalcStyleDuration', 'TaskDuration'];

const showsAll = (length) => document.querySelector('.log-content')?.textContent.length === length;

// Opens the log view on `log`; answers what painting it cost in Chromium's counters (ms).
async function paintLog(log) {
  const context = await browser.newContext({ viewport: { width: 860, height: 600 }, locale: 'zh-CN' });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.addInitScript(installFakeNative, log);
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForSelector('.app');
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const start = await cdp.send('Performance.getMetrics');

  await page.click('.nav-item:has-text("运行日志")');
  await page.waitForFunction(showsAll, log.length, { timeout: 60000 });
  // Two animation frames after the text is in: the page has painted it and takes frames again.
  const painted = await page.evaluate(
    () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))),
  );
  const end = await cdp.send('Performance.getMetrics');
  assert.equal(painted, true);

  // Still usable: another view opens and the log view comes back with the same text.
  await page.click('.nav-item:has-text("控制面板")');
  await page.waitForSelector('.stat-card');
  await page.click('.nav-item:has-text("运行日志")');
  await page.waitForFunction(showsAll, log.length, { timeout: 60000 });
  assert.deepEqual(problems, []);
  await context.close();
  return Object.fromEntries(FIGURES.map((key) => [key, metric(end, key) - metric(start, key)]));
}

for (const [name, log] of CASES) {
  test(`the log view paints ${name} and stays usable`, async () => {
    const ordinary = await paintLog(ORDINARY);
    const cost = await paintLog(log);
    const figures = FIGURES.map(
      (key) =>
        `${key.replace('Duration', '')} ${cost[key].toFixed(0)} ms (${(cost[key] / Math.max(ordinary[key], 0.1)).toFixed(1)}x)`,
    );
    console.log(
      `log view, ${name}, ${(Buffer.byteLength(log) / MIB).toFixed(2)} MiB, against a 200-line log: ${figures.join(', ')}`,
    );
  });
}
