// The built page in Debian's Chromium, with a fake native side injected before load:
// screenshots of every view in both themes, the layout's key measures, and the theme in a real engine.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import { extname, join, normalize, sep } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const repo = fileURLToPath(new URL('../..', import.meta.url));
const dist = join(repo, 'ui', 'dist');
const screenshots = join(repo, 'build', 'screenshots');
// playwright-core is installed with the page's packages in ui/.
const { chromium } = createRequire(join(repo, 'ui', 'package.json'))('playwright-core');

const WINDOW = { width: 860, height: 600 };
const SMALLEST_WINDOW = { width: 680, height: 480 };

const MIME = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };

function serveDist() {
  const server = http.createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname;
    const file = normalize(join(dist, path === '/' ? 'index.html' : decodeURIComponent(path)));
    const type = MIME[extname(file)];
    if (!file.startsWith(dist + sep) || !type || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': type }).end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const EDITORS = [
  { id: 'cursor', name: 'Cursor', installed: true, configured: true, config_path: '/home/lin/.cursor/mcp.json' },
  { id: 'claude', name: 'Claude Desktop', installed: true, configured: false, config_path: '/home/lin/.claude/claude_desktop_config.json' },
  { id: 'vscode', name: 'VS Code', installed: true, configured: true, config_path: '/home/lin/.config/Code/User/settings.json' },
  { id: 'windsurf', name: 'Windsurf', installed: false, configured: false, config_path: null },
];

const LOG = Array.from({ length: 200 }, (_, i) => {
  const time = `2025-01-06 10:${String(Math.floor(i / 60)).padStart(2, '0')}:${String(i % 60).padStart(2, '0')}`;
  if (i === 3) return `${time} WARN  a very long line without spaces: ${'x'.repeat(180)}`;
  return `${time} INFO  mcp request ${i + 1}: tools/list answered in ${(i * 7) % 40 + 2} ms`;
}).join('\n');

// Envelopes as the native bridge gives them; "hold" never answers.
const MACHINES = {
  fresh: {
    get_status: { ok: { running: true, pid: 48213, logged_in: false, app_key_preview: null } },
    check_cli: { ok: { installed: false, path: null, version: null } },
    check_docker: { ok: { installed: true, running: false, version: '27.3.1' } },
    install_skill: { ok: { installed: true, message: 'Vorn Skill 已安装到 ~/.vorn/skill/', unpacked: true } },
    detect_editors: { ok: EDITORS },
    get_log_content: { ok: '' },
    install_cli: { hold: true },
    save_login: { ok: null },
  },
  ready: {
    get_status: { ok: { running: true, pid: 48213, logged_in: true, app_key_preview: 'ak-7f3c9...' } },
    check_cli: { ok: { installed: true, path: '/usr/local/bin/vornmcp', version: '1.4.2' } },
    check_docker: { ok: { installed: true, running: true, version: '27.3.1' } },
    install_skill: { ok: { installed: true, message: 'Vorn Skill 已安装', unpacked: false } },
    detect_editors: { ok: EDITORS },
    get_log_content: { ok: LOG },
    configure_editor: { ok: '✅ Claude Desktop 配置已写入 /home/lin/.claude/claude_desktop_config.json' },
    logout: { ok: null },
  },
  stopped: {
    get_status: { err: 'status unavailable' },
    check_cli: { err: 'probe failed' },
    check_docker: { ok: { installed: false, running: false, version: null } },
    install_skill: { err: 'network down' },
    detect_editors: { err: 'detect failed' },
    get_log_content: { err: 'unreadable' },
    install_cli: { err: '下载失败: HTTP 404 (https://127.0.0.1/dist/vornmcp-linux-x64)' },
  },
};

function installFakeNative(answers) {
  window.__calls = [];
  const postMessage = (message) => {
    window.__calls.push(message);
    const answer = answers[message.cmd];
    if (answer === undefined) return Promise.reject(new Error(`unknown command: ${message.cmd}`));
    if (answer.hold) return new Promise(() => {});
    return new Promise((resolve) => setTimeout(() => resolve(answer), 5));
  };
  window.webkit = { messageHandlers: { vornmcp: { postMessage } } };
}

let server;
let origin;
let browser;

before(async () => {
  assert.ok(statSync(join(dist, 'index.html'), { throwIfNoEntry: false }), `${dist} is missing: build the page first (cd ui && npm run build)`);
  mkdirSync(screenshots, { recursive: true });
  server = await serveDist();
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
});

// A fresh context (own storage) with the given machine, system theme and window size; the page is loaded.
async function open({ machine = 'ready', scheme = 'dark', stored = null, size = WINDOW } = {}) {
  const context = await browser.newContext({ viewport: size, colorScheme: scheme, locale: 'zh-CN' });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => message.type() === 'error' && problems.push(`console: ${message.text()}`));
  // Everything the page loads must come from its own origin.
  await page.route('**/*', (route) =>
    route.request().url().startsWith(origin) ? route.continue() : (problems.push(`outside request: ${route.request().url()}`), route.abort()),
  );
  await page.addInitScript(installFakeNative, MACHINES[machine]);
  if (stored !== null) await page.addInitScript((value) => localStorage.setItem('theme', value), stored);
  await page.goto(`${origin}/`);
  await page.waitForSelector('.app');
  return {
    page,
    problems,
    calls: () => page.evaluate(() => window.__calls),
    close: async () => {
      assert.deepEqual(problems, []);
      await context.close();
    },
  };
}

async function nav(page, label) {
  await page.click(`.nav-item:has-text("${label}")`);
}

async function shot(page, name) {
  // Let the status poll and the view's loads answer and the transitions end.
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(screenshots, `${name}.png`) });
}

// The lower part of a view taller than the window.
async function shotScrolled(page, name) {
  await page.$eval('.content', (content) => content.scrollTo(0, content.scrollHeight));
  await shot(page, name);
}

for (const theme of ['dark', 'light']) {
  describe(`every view in the ${theme} theme`, () => {
    test('dashboard with the install banner, then installing', async () => {
      const { page, close } = await open({ machine: 'fresh', scheme: theme });
      await page.waitForSelector('.install-banner .install-btn:has-text("一键安装")');
      await page.waitForSelector('.stat-card:has-text("2/4")');
      await shot(page, `${theme}-dashboard-banner`);
      await shotScrolled(page, `${theme}-dashboard-banner-end`);

      await page.click('.install-btn');
      await page.waitForSelector('.install-btn:disabled:has-text("下载 vornmcp...")');
      const spin = await page.$eval('.install-btn .spinner', (el) => {
        const style = getComputedStyle(el);
        return [style.animationDuration, style.animationTimingFunction, style.animationIterationCount];
      });
      assert.deepEqual(spin, ['1s', 'linear', 'infinite']);
      await shot(page, `${theme}-dashboard-installing`);
      await close();
    });

    test('dashboard of a ready machine, and of a machine where every check fails', async () => {
      const ready = await open({ machine: 'ready', scheme: theme });
      await ready.page.waitForSelector('.cli-badge:has-text("vornmcp 1.4.2")');
      await ready.page.waitForSelector('.stat-badge:has-text("PID 48213")');
      await shot(ready.page, `${theme}-dashboard-ready`);
      await ready.close();

      const wide = await open({ machine: 'ready', scheme: theme, size: { width: 1280, height: 800 } });
      await wide.page.waitForSelector('.stat-badge:has-text("ak-7f3c9...")');
      await shot(wide.page, `${theme}-dashboard-wide`);
      await wide.close();

      const failing = await open({ machine: 'stopped', scheme: theme });
      await failing.page.waitForSelector('.install-banner');
      await failing.page.click('.install-btn');
      await failing.page.waitForSelector('.install-error');
      assert.equal(await failing.page.textContent('.sidebar-footer'), 'MCP 已停止');
      await shot(failing.page, `${theme}-dashboard-failed`);
      await failing.close();
    });

    test('account view, logged out and logged in', async () => {
      const out = await open({ machine: 'fresh', scheme: theme });
      await nav(out.page, '账户认证');
      await out.page.waitForSelector('.login-card:not(.logged-in)');
      assert.equal(await out.page.evaluate(() => document.activeElement?.className), 'login-input');
      await shot(out.page, `${theme}-login`);
      await out.page.keyboard.type('  ak-new-key  ');
      await out.page.keyboard.press('Enter');
      await out.page.waitForFunction(() => window.__calls.some((c) => c.cmd === 'save_login'));
      const saved = (await out.calls()).filter((c) => c.cmd === 'save_login');
      assert.deepEqual(saved, [{ cmd: 'save_login', args: { key: 'ak-new-key' } }]);
      assert.equal(new URL(out.page.url()).pathname, '/');
      await out.close();

      const loggedIn = await open({ machine: 'ready', scheme: theme });
      await nav(loggedIn.page, '账户认证');
      await loggedIn.page.waitForSelector('.login-card.logged-in .key-preview:has-text("ak-7f3c9...")');
      await shot(loggedIn.page, `${theme}-login-logged-in`);
      await loggedIn.close();
    });

    test('editor view with a configured result', async () => {
      const { page, close } = await open({ machine: 'ready', scheme: theme });
      await nav(page, '编辑器配置');
      await page.waitForSelector('.editor-card >> nth=3');
      await page.click('.editor-card:has-text("Claude Desktop") .config-btn');
      await page.waitForSelector('.result-msg');
      await shot(page, `${theme}-editors`);
      await shotScrolled(page, `${theme}-editors-end`);
      await close();
    });

    test('log view, full and empty', async () => {
      const full = await open({ machine: 'ready', scheme: theme });
      await nav(full.page, '运行日志');
      await full.page.waitForSelector('.log-content:has-text("mcp request 200")');
      await shot(full.page, `${theme}-logs`);
      await full.close();

      const empty = await open({ machine: 'fresh', scheme: theme });
      await nav(empty.page, '运行日志');
      await empty.page.waitForSelector('.log-content:has-text("暂无日志")');
      await shot(empty.page, `${theme}-logs-empty`);
      await empty.close();
    });
  });
}

test('the build gives one page, one script and one style sheet with hashed names, nothing else', () => {
  const files = readdirSync(dist, { recursive: true }).filter((name) => statSync(join(dist, name)).isFile()).sort();
  assert.equal(files.length, 3, `files in dist: ${files}`);
  assert.ok(files.includes('index.html'), `files in dist: ${files}`);
  assert.equal(files.filter((name) => /^assets\/[\w-]+-[\w-]{8}\.js$/.test(name)).length, 1, `files in dist: ${files}`);
  assert.equal(files.filter((name) => /^assets\/[\w-]+-[\w-]{8}\.css$/.test(name)).length, 1, `files in dist: ${files}`);
});

describe('layout measures', () => {
  test('the sidebar is 220px wide and the theme colours reach the page', async () => {
    for (const [scheme, background, surface] of [
      ['dark', 'rgb(15, 17, 23)', 'rgb(22, 24, 33)'],
      ['light', 'rgb(245, 246, 248)', 'rgb(255, 255, 255)'],
    ]) {
      const { page, close } = await open({ scheme });
      const measured = await page.evaluate(() => ({
        sidebar: document.querySelector('.sidebar').getBoundingClientRect().width,
        app: getComputedStyle(document.querySelector('.app')).backgroundColor,
        surface: getComputedStyle(document.querySelector('.sidebar')).backgroundColor,
        height: document.querySelector('.app').getBoundingClientRect().height,
        footerBottom: document.querySelector('.sidebar-footer').getBoundingClientRect().bottom,
      }));
      assert.deepEqual(measured, { sidebar: 220, app: background, surface, height: WINDOW.height, footerBottom: WINDOW.height - 12 });
      await close();
    }
  });

  test('the card grid has equal columns of at least 200px, as many as fit', async () => {
    for (const [size, columns] of [
      [SMALLEST_WINDOW, 1],
      [WINDOW, 2],
      [{ width: 1280, height: 800 }, 4],
    ]) {
      const { page, close } = await open({ size });
      await page.waitForSelector('.stat-card');
      const widths = await page.$eval('.stat-grid', (grid) =>
        getComputedStyle(grid).gridTemplateColumns.split(' ').map(parseFloat),
      );
      assert.equal(widths.length, columns, `columns at ${size.width}px: ${widths}`);
      for (const width of widths) {
        assert.ok(width >= 200, `column of ${width}px`);
        assert.ok(Math.abs(width - widths[0]) < 0.5, `unequal columns ${widths}`);
      }
      await close();
    }
  });

  test('the log block fills the height, at least 300px, scrolled to its last line', async () => {
    for (const size of [WINDOW, SMALLEST_WINDOW, { width: 1280, height: 900 }]) {
      const { page, close } = await open({ size });
      await nav(page, '运行日志');
      await page.waitForSelector('.log-content:has-text("mcp request 200")');
      // The view scrolls after the text is painted; give it time, the assertion below says what was seen.
      await page
        .waitForFunction(() => {
          const el = document.querySelector('.log-content');
          return el.scrollHeight - el.clientHeight - el.scrollTop <= 1;
        }, null, { timeout: 5000 })
        .catch(() => {});
      const log = await page.$eval('.log-content', (el) => {
        const box = el.getBoundingClientRect();
        const content = document.querySelector('.content');
        return {
          height: box.height,
          bottomGap: content.getBoundingClientRect().bottom - box.bottom,
          fromEnd: el.scrollHeight - el.clientHeight - el.scrollTop,
          scrolls: el.scrollHeight > el.clientHeight,
          wraps: el.scrollWidth <= el.clientWidth,
        };
      });
      assert.ok(log.height >= 300, `log block ${log.height}px high at ${size.width}x${size.height}`);
      assert.ok(log.scrolls && log.fromEnd <= 1, `log not at its end: ${JSON.stringify(log)}`);
      assert.ok(log.wraps, 'long log lines wrap');
      if (size.height - 64 - 80 > 300) assert.ok(Math.abs(log.bottomGap - 32) <= 1, `log leaves ${log.bottomGap}px below`);
      await close();
    }
  });

  test('a long configuration path is cut with an ellipsis, the button keeps its width', async () => {
    const { page, close } = await open({ size: SMALLEST_WINDOW });
    await nav(page, '编辑器配置');
    await page.waitForSelector('.editor-card:has-text("Claude Desktop")');
    const card = await page.$eval('.editor-card:has-text("Claude Desktop")', (el) => {
      const path = el.querySelector('.config-path');
      const button = el.querySelector('.config-btn');
      return {
        cut: path.scrollWidth > path.clientWidth,
        overflow: getComputedStyle(path).textOverflow,
        buttonFits: button.scrollWidth <= button.clientWidth,
        inside: el.getBoundingClientRect().right >= button.getBoundingClientRect().right,
      };
    });
    assert.deepEqual(card, { cut: true, overflow: 'ellipsis', buttonFits: true, inside: true });
    await close();
  });
});

describe('style scoping', () => {
  test('every view\'s subtitle has 28px below it, the log view\'s none', async () => {
    const { page, close } = await open();
    for (const [label, below] of [
      ['控制面板', '28px'],
      ['账户认证', '28px'],
      ['编辑器配置', '28px'],
      ['运行日志', '0px'],
    ]) {
      await nav(page, label);
      await page.waitForSelector(`.content h1:has-text("${label}")`);
      const margin = await page.$eval('.content .subtitle', (el) => getComputedStyle(el).marginBottom);
      assert.equal(margin, below, `subtitle of ${label}`);
    }
    await close();
  });

  test('every rule sits in a style layer, and each view\'s rules reach only inside that view', async () => {
    const { page, close } = await open();
    const sheet = await page.evaluate(() => {
      const views = ['.dashboard', '.login-view', '.editor-setup', '.log-view'];
      const found = { order: [], unlayered: [], outsideView: [] };
      for (const styleSheet of document.styleSheets) {
        for (const rule of styleSheet.cssRules) {
          if (rule instanceof CSSLayerStatementRule) found.order.push(...rule.nameList);
          else if (!(rule instanceof CSSLayerBlockRule)) found.unlayered.push(rule.cssText.slice(0, 80));
          else if (rule.name === 'views') {
            for (const inner of rule.cssRules) {
              if (!(inner instanceof CSSStyleRule)) continue;
              for (const selector of inner.selectorText.split(',').map((part) => part.trim())) {
                if (!views.some((root) => selector === root || selector.startsWith(`${root} `))) found.outsideView.push(selector);
              }
            }
          }
        }
      }
      return found;
    });
    // An unlayered rule would beat every layered one; the layer order is set before any layer is used.
    assert.deepEqual(sheet, { order: ['base', 'shared', 'views'], unlayered: [], outsideView: [] });
    await close();
  });

  test('the install, login and configure buttons share one look', async () => {
    const { page, close } = await open({ machine: 'fresh' });
    const look = (selector) =>
      page.$eval(selector, (el) => {
        const style = getComputedStyle(el);
        return {
          background: style.backgroundColor,
          color: style.color,
          border: style.borderTopStyle,
          radius: style.borderTopLeftRadius,
          weight: style.fontWeight,
        };
      });
    const expected = { background: 'rgb(7, 193, 96)', color: 'rgb(255, 255, 255)', border: 'none', radius: '8px', weight: '600' };
    await page.waitForSelector('.install-btn');
    assert.deepEqual(await look('.install-btn'), expected);
    await nav(page, '账户认证');
    assert.deepEqual(await look('.login-btn'), expected);
    await nav(page, '编辑器配置');
    await page.waitForSelector('.editor-card:has-text("Claude Desktop") .config-btn');
    assert.deepEqual(await look('.editor-card:has-text("Claude Desktop") .config-btn'), expected);
    await close();
  });
});

describe('theme in the browser', () => {
  test('follows the system until the toggle stores a choice, which a reload keeps', async () => {
    const { page, close } = await open({ scheme: 'dark' });
    // A media change reaches the page at its next rendering step, so read the theme only after two frames.
    const theme = async () => {
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      return page.$eval('.app', (el) => el.className);
    };
    assert.equal(await theme(), 'app theme-dark');
    assert.equal(await page.getAttribute('.theme-toggle', 'title'), '切换到亮色模式');

    await page.emulateMedia({ colorScheme: 'light' });
    assert.equal(await theme(), 'app theme-light');
    assert.equal(await page.getAttribute('.theme-toggle', 'title'), '切换到暗色模式');

    await page.click('.theme-toggle');
    assert.equal(await theme(), 'app theme-dark');
    assert.equal(await page.evaluate(() => localStorage.getItem('theme')), 'dark');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.emulateMedia({ colorScheme: 'light' });
    assert.equal(await theme(), 'app theme-dark');

    await page.reload();
    await page.waitForSelector('.app');
    assert.equal(await theme(), 'app theme-dark');
    await close();
  });

  test('a stored value other than "dark" opens light on a dark system', async () => {
    const { page, close } = await open({ scheme: 'dark', stored: 'sepia' });
    assert.equal(await page.$eval('.app', (el) => el.className), 'app theme-light');
    await close();
  });
});
