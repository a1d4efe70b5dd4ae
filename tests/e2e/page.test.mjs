// The built page in Debian's Chromium, with a fake native side injected before load:
// screenshots of every view in both themes, the layout's key measures, and the theme in a real engine.
import assert from 'node:assert/strict';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { dist, nav, shot, shotScrolled, SMALLEST_WINDOW, startBrowser, WINDOW } from './browser.mjs';

let browser;
const open = (options) => browser.open(options);

before(async () => {
  browser = await startBrowser();
});

after(async () => {
  await browser?.stop();
});

for (const theme of ['dark', 'light']) {
  describe(`every view in the ${theme} theme`, () => {
    test('dashboard with the install banner, then installing', async () => {
      const { page, close } = await open({ machine: 'fresh', scheme: theme });
      await page.waitForSelector('.install-banner .install-btn:has-text("一键安装")');
      await page.waitForSelector('.stat-card:has-text("2/3")');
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
      await page.waitForSelector('.editor-card >> nth=2');
      await page.click('.editor-card:has-text("Claude Desktop") .config-btn');
      await page.waitForSelector('.result-msg');
      await shot(page, `${theme}-editors`);
      await shotScrolled(page, `${theme}-editors-end`);
      await close();
    });

    test("editor view with twenty installed clients, at the window's size", async () => {
      const { page, close } = await open({ machine: 'twenty', scheme: theme });
      await nav(page, '编辑器配置');
      await page.waitForSelector('.editor-card:has-text("LM Studio")');
      // Every row is one line high, and a row's parts do not spill out of it.
      const heights = await page.$$eval('.client-group .editor-card', (cards) =>
        cards.map((card) => Math.round(card.getBoundingClientRect().height)),
      );
      assert.equal(heights.length, 20);
      assert.ok(Math.max(...heights) <= 24, `row heights: ${heights}`);
      // The whole list of installed clients is in view without scrolling.
      const fits = await page.$eval('.content', (content) => {
        const last = [...content.querySelectorAll('.client-group .editor-card')].at(-1).getBoundingClientRect();
        return { bottom: Math.ceil(last.bottom), view: content.getBoundingClientRect().bottom, top: content.scrollTop };
      });
      assert.equal(fits.top, 0);
      assert.ok(fits.bottom <= fits.view, `the last installed row ends at ${fits.bottom}, the view at ${fits.view}`);
      await shot(page, `${theme}-editors-twenty`);
      await page.fill('.client-filter', 'cl');
      await page.waitForSelector('#missing-clients:not([hidden]) .editor-card:has-text("iFlow CLI")');
      await shot(page, `${theme}-editors-twenty-filtered`);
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
  const files = readdirSync(dist, { recursive: true })
    .filter((name) => statSync(join(dist, name)).isFile())
    .sort();
  assert.equal(files.length, 3, `files in dist: ${files}`);
  assert.ok(files.includes('index.html'), `files in dist: ${files}`);
  assert.equal(files.filter((name) => /^assets\/[\w-]+-[\w-]{8}\.js$/.test(name)).length, 1, `files in dist: ${files}`);
  assert.equal(
    files.filter((name) => /^assets\/[\w-]+-[\w-]{8}\.css$/.test(name)).length,
    1,
    `files in dist: ${files}`,
  );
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
      assert.deepEqual(measured, {
        sidebar: 220,
        app: background,
        surface,
        height: WINDOW.height,
        footerBottom: WINDOW.height - 12,
      });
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

  test('the log block fills the height, at least 300px, scrolled to its last line from its first frame', async () => {
    for (const size of [WINDOW, SMALLEST_WINDOW, { width: 1280, height: 900 }]) {
      const { page, close } = await open({ size });
      // Where the block stood in the first frame that showed the text: already at its end, so the
      // text never shows at its top first and then jumps.
      await page.evaluate(() => {
        const watch = () => {
          const el = document.querySelector('.log-content');
          if (el && el.textContent.includes('mcp request'))
            window.__firstFrame = el.scrollHeight - el.clientHeight - el.scrollTop;
          else requestAnimationFrame(watch);
        };
        requestAnimationFrame(watch);
      });
      await nav(page, '运行日志');
      await page.waitForSelector('.log-content:has-text("mcp request 200")');
      await page.waitForFunction(() => window.__firstFrame !== undefined);
      const firstFrame = await page.evaluate(() => window.__firstFrame);
      assert.ok(firstFrame <= 1, `the first frame with the log showed it ${firstFrame}px from its end`);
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
      if (size.height - 64 - 80 > 300)
        assert.ok(Math.abs(log.bottomGap - 32) <= 1, `log leaves ${log.bottomGap}px below`);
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
  test("every view's subtitle has 28px below it, the log view's and the editor view's none", async () => {
    const { page, close } = await open();
    for (const [label, below] of [
      ['控制面板', '28px'],
      ['账户认证', '28px'],
      // Its filter and 全部配置 sit beside the title, so a list of twenty fits the window.
      ['编辑器配置', '0px'],
      ['运行日志', '0px'],
    ]) {
      await nav(page, label);
      await page.waitForSelector(`.content h1:has-text("${label}")`);
      const margin = await page.$eval('.content .subtitle', (el) => getComputedStyle(el).marginBottom);
      assert.equal(margin, below, `subtitle of ${label}`);
    }
    await close();
  });

  test("every rule sits in a style layer, and each view's rules reach only inside that view", async () => {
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
                if (!views.some((root) => selector === root || selector.startsWith(`${root} `)))
                  found.outsideView.push(selector);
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
    const expected = {
      background: 'rgb(7, 193, 96)',
      color: 'rgb(255, 255, 255)',
      border: 'none',
      radius: '8px',
      weight: '600',
    };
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
