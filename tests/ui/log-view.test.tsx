import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LogView, MAX_MARKS } from '../../ui/src/views/log-view';
import { answerWith, deferred, deliver, fail, settle } from './fake-native';

// invoke answers from the fake native side; listen() stays real, so delivered events reach the page.
vi.mock('../../ui/src/invoke', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../ui/src/invoke')>()),
  invoke: vi.fn(),
}));

// The log view's own operations, answered as the panel does.
const FOLLOWS = { 'plugin:log|watch': 7, 'plugin:log|unwatch': true, 'plugin:log|open_folder': null };

function log(): HTMLElement {
  return document.querySelector('.log-content') as HTMLElement;
}

function refresh(): HTMLButtonElement {
  return document.querySelector('.refresh-btn') as HTMLButtonElement;
}

// jsdom lays nothing out: give the block a height to scroll and record where it is scrolled to.
function measure(el: HTMLElement, scrollHeight: number, clientHeight = 0): number[] {
  const positions: number[] = [];
  Object.defineProperty(el, 'scrollHeight', { configurable: true, get: () => scrollHeight });
  Object.defineProperty(el, 'clientHeight', { configurable: true, get: () => clientHeight });
  Object.defineProperty(el, 'scrollTop', {
    configurable: true,
    get: () => positions.at(-1) ?? 0,
    set: (v: number) => positions.push(v),
  });
  return positions;
}

afterEach(cleanup);

describe('LogView', () => {
  it.each([
    { answer: '', shown: '暂无日志', state: 'placeholder' },
    {
      answer: fail('Permission denied (os error 13): /home/u/.vorn/logs/stdout.log'),
      shown: '无法读取日志: Permission denied (os error 13): /home/u/.vorn/logs/stdout.log',
      state: 'error',
    },
    { answer: 42, shown: '无法读取日志: get_log_content: 无法识别的应答', state: 'error' },
    { answer: 'line 1\nline 2\n', shown: 'line 1\nline 2\n', state: '' },
    { answer: '<b>not bold</b> \ufffd', shown: '<b>not bold</b> \ufffd', state: '' },
  ])('shows $shown for the answer $answer', async ({ answer, shown, state }) => {
    answerWith({ ...FOLLOWS, get_log_content: answer });
    render(<LogView />);
    await settle();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('运行日志');
    expect(document.querySelector('.subtitle')!.textContent).toBe('MCP 服务输出日志（最近 200 行）');
    expect(log().textContent).toBe(shown);
    expect([...log().classList].filter((c) => c !== 'log-content').join(' ')).toBe(state);
    expect(log().children).toHaveLength(0);
    expect(log().getAttribute('aria-busy')).toBeNull();
  });

  it('shows a neutral placeholder, not "暂无日志", until the first answer', async () => {
    const first = deferred();
    answerWith({ ...FOLLOWS, get_log_content: first.promise });
    render(<LogView />);
    await settle();
    expect(log().textContent).toBe('正在读取日志…');
    expect(log().classList.contains('placeholder')).toBe(true);
    expect(log().getAttribute('aria-busy')).toBe('true');
    first.resolve('');
    await settle();
    expect(log().textContent).toBe('暂无日志');
  });

  it('loads on creation and on each refresh press only, "加载中..." while loading', async () => {
    vi.useFakeTimers();
    try {
      const first = deferred();
      const native = answerWith({ ...FOLLOWS, get_log_content: first.promise });
      render(<LogView />);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(refresh()).toMatchObject({ textContent: '加载中...', disabled: true });
      first.resolve('a\n');
      await act(async () => {
        await vi.advanceTimersByTimeAsync(60_000);
      });
      expect(native.count('get_log_content')).toBe(1);
      expect(refresh()).toMatchObject({ textContent: '刷新', disabled: false });
      expect(refresh().querySelector('svg')!.getAttribute('width')).toBe('14');

      native.set('get_log_content', 'a\nb\n');
      fireEvent.click(refresh());
      await act(async () => {
        await vi.advanceTimersByTimeAsync(0);
      });
      expect(native.count('get_log_content')).toBe(2);
      expect(log().textContent).toBe('a\nb\n');
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the previous text when a refresh fails and says the text is the earlier one', async () => {
    const native = answerWith({ ...FOLLOWS, get_log_content: 'kept\n' });
    render(<LogView />);
    await settle();
    expect(document.querySelector('.log-error')).toBeNull();
    native.set('get_log_content', fail('gone'));
    fireEvent.click(refresh());
    await settle();
    expect(log().textContent).toBe('kept\n');
    expect(document.querySelector('.log-error')!.textContent).toBe('刷新失败，显示的是上次读取的日志: gone');
    expect(refresh().disabled).toBe(false);

    native.set('get_log_content', 'fresh\n');
    fireEvent.click(refresh());
    await settle();
    expect(log().textContent).toBe('fresh\n');
    expect(document.querySelector('.log-error')).toBeNull();
  });

  it('scrolls the block to its end after every load, also when the text did not change', async () => {
    const first = deferred();
    const native = answerWith({ ...FOLLOWS, get_log_content: first.promise });
    render(<LogView />);
    await settle();
    const positions = measure(log(), 4800);

    first.resolve(Array.from({ length: 200 }, (_, i) => `line ${i}`).join('\n'));
    await settle();
    expect(positions).toEqual([4800]);

    native.set('get_log_content', Array.from({ length: 200 }, (_, i) => `line ${i}`).join('\n'));
    log().scrollTop = 0;
    fireEvent.click(refresh());
    await settle();
    expect(positions).toEqual([4800, 0, 4800]);
  });
});

function lines(from: number, to: number): string {
  return Array.from({ length: to - from + 1 }, (_, i) => `line ${from + i}`).join('\n');
}

function jumpButton(): HTMLButtonElement | null {
  return document.querySelector('.jump-latest');
}

function scrollTo(el: HTMLElement, top: number) {
  el.scrollTop = top;
  fireEvent.scroll(el);
}

describe('LogView following the log', () => {
  it('reads the log again when its watch tells of a change and stays at the end', async () => {
    const native = answerWith({ ...FOLLOWS, get_log_content: lines(1, 3) });
    render(<LogView />);
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'plugin:log|watch')).toHaveLength(1);
    const positions = measure(log(), 4800, 400);

    native.set('get_log_content', lines(1, 5));
    deliver('log-changed', { watch: 7 });
    await settle();
    expect(log().textContent).toBe(lines(1, 5));
    expect(positions.at(-1)).toBe(4800);
    expect(jumpButton()).toBeNull();
    // The refresh button is the user's: following reads never show "加载中...".
    expect(refresh().textContent).toBe('刷新');

    // A change told by another page's watch is not ours.
    const reads = native.count('get_log_content');
    deliver('log-changed', { watch: 3 });
    await settle();
    expect(native.count('get_log_content')).toBe(reads);
  });

  it('reads once more, not once per change, when changes come during a read', async () => {
    const native = answerWith({ ...FOLLOWS, get_log_content: 'a' });
    render(<LogView />);
    await settle();
    const slow = deferred();
    native.set('get_log_content', slow.promise);
    for (let i = 0; i < 5; i += 1) deliver('log-changed', { watch: 7 });
    await settle();
    expect(native.count('get_log_content')).toBe(2);
    native.set('get_log_content', 'a\nb\nc');
    slow.resolve('a\nb');
    await settle();
    expect(native.count('get_log_content')).toBe(3);
    expect(log().textContent).toBe('a\nb\nc');
  });

  it('holds the text while the user reads above the end and offers 跳到最新', async () => {
    const native = answerWith({ ...FOLLOWS, get_log_content: lines(1, 200) });
    render(<LogView />);
    await settle();
    const positions = measure(log(), 4800, 400);
    scrollTo(log(), 4400);
    await settle();
    expect(jumpButton()).toBeNull();

    scrollTo(log(), 1000);
    await settle();
    expect(jumpButton()!.textContent).toBe('跳到最新');
    native.set('get_log_content', lines(6, 205));
    deliver('log-changed', { watch: 7 });
    await settle();
    // Read, but not shown under the reader, and not scrolled.
    expect(log().textContent).toBe(lines(1, 200));
    expect(positions.at(-1)).toBe(1000);

    fireEvent.click(jumpButton()!);
    await settle();
    expect(log().textContent).toBe(lines(6, 205));
    expect(positions.at(-1)).toBe(4800);
    expect(jumpButton()).toBeNull();

    // Scrolling back down to the end by hand follows again too.
    scrollTo(log(), 0);
    await settle();
    native.set('get_log_content', lines(7, 206));
    deliver('log-changed', { watch: 7 });
    await settle();
    expect(log().textContent).toBe(lines(6, 205));
    scrollTo(log(), 4395);
    await settle();
    expect(log().textContent).toBe(lines(7, 206));
    expect(jumpButton()).toBeNull();
  });

  it.each([
    { query: 'error', marks: ['ERROR', 'error', 'Error'], count: '3 处匹配' },
    { query: '<b>', marks: ['<b>'], count: '1 处匹配' },
    { query: '[x]', marks: ['[x]'], count: '1 处匹配' },
    { query: '请求', marks: ['请求'], count: '1 处匹配' },
    { query: 'missing', marks: [], count: '无匹配' },
  ])('marks each match of "$query" as text', async ({ query, marks, count }) => {
    const text = '<b>ERROR</b> request failed\nerror: [x] 请求 Error';
    answerWith({ ...FOLLOWS, get_log_content: text });
    render(<LogView />);
    await settle();
    fireEvent.input(screen.getByRole('searchbox', { name: '搜索日志' }), { target: { value: query } });
    await settle();
    expect(log().textContent).toBe(text);
    expect([...log().querySelectorAll('mark.log-match')].map((m) => m.textContent)).toEqual(marks);
    expect(log().querySelector('b')).toBeNull();
    expect(document.querySelector('.log-search-count')!.textContent).toBe(count);

    fireEvent.input(screen.getByRole('searchbox', { name: '搜索日志' }), { target: { value: '' } });
    await settle();
    expect(log().querySelector('mark')).toBeNull();
    expect(document.querySelector('.log-search-count')).toBeNull();
  });

  it('marks only the last matches of a search that matches everywhere', async () => {
    const text = 'x'.repeat(MAX_MARKS + 500);
    answerWith({ ...FOLLOWS, get_log_content: text });
    render(<LogView />);
    await settle();
    fireEvent.input(screen.getByRole('searchbox', { name: '搜索日志' }), { target: { value: 'X' } });
    await settle();
    expect(log().querySelectorAll('mark')).toHaveLength(MAX_MARKS);
    expect(log().textContent).toBe(text);
    expect(log().lastChild!.previousSibling!.nodeName).toBe('MARK');
    expect(document.querySelector('.log-search-count')!.textContent).toBe(
      `${MAX_MARKS + 500} 处匹配，标出最后 ${MAX_MARKS} 处`,
    );
  });

  it('opens the log folder through its operation and says when it cannot', async () => {
    const native = answerWith({ ...FOLLOWS, get_log_content: '' });
    render(<LogView />);
    await settle();
    const folder = screen.getByRole('button', { name: '打开日志文件夹' });
    fireEvent.click(folder);
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'plugin:log|open_folder')).toEqual([
      { cmd: 'plugin:log|open_folder', args: {} },
    ]);
    expect(document.querySelector('.log-folder-error')).toBeNull();

    native.set('plugin:log|open_folder', fail('the log folder is unknown: the home folder is not known'));
    fireEvent.click(folder);
    await settle();
    expect(document.querySelector('.log-folder-error')!.textContent).toBe(
      '无法打开日志文件夹: the log folder is unknown: the home folder is not known',
    );
  });

  it('ends its watch when the view closes, also one that answers after the close', async () => {
    const native = answerWith({ ...FOLLOWS, get_log_content: '' });
    const view = render(<LogView />);
    await settle();
    view.unmount();
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'plugin:log|unwatch')).toEqual([
      { cmd: 'plugin:log|unwatch', args: { watchId: 7 } },
    ]);
    // Nothing is read for a change told after the close.
    const reads = native.count('get_log_content');
    deliver('log-changed', { watch: 7 });
    await settle();
    expect(native.count('get_log_content')).toBe(reads);

    const late = deferred<number>();
    native.set('plugin:log|watch', late.promise);
    render(<LogView />).unmount();
    late.resolve(8);
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'plugin:log|unwatch').map((c) => c.args)).toEqual([
      { watchId: 7 },
      { watchId: 8 },
    ]);
  });

  it('ends its watch when the page goes away', async () => {
    const native = answerWith({ ...FOLLOWS, get_log_content: '' });
    render(<LogView />);
    await settle();
    window.dispatchEvent(new Event('pagehide'));
    await settle();
    cleanup();
    await settle();
    expect(native.calls.filter((c) => c.cmd === 'plugin:log|unwatch')).toHaveLength(1);
  });

  it('shows the log without following it when the watch cannot start', async () => {
    answerWith({
      ...FOLLOWS,
      'plugin:log|watch': fail('cannot watch the log: Too many open files (os error 24)'),
      get_log_content: 'a',
    });
    render(<LogView />);
    await settle();
    expect(log().textContent).toBe('a');
    expect(document.querySelector('.log-follow-error')!.textContent).toBe(
      '无法自动跟随日志，请手动刷新: cannot watch the log: Too many open files (os error 24)',
    );
  });
});
