import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { StatusRecord } from '../../ui/src/commands';
import { Dashboard } from '../../ui/src/views/dashboard';
import { type Answer, answerWith, deferred, fail, type FakeNative, QUIET_MACHINE, settle } from './fake-native';

vi.mock('../../ui/src/invoke', () => ({ invoke: vi.fn() }));

const STOPPED: StatusRecord = { running: false, pid: null, logged_in: false, app_key_preview: null };
const MISSING_CLI = { installed: false, path: null, version: null };

function useNative(table: Record<string, Answer> = {}): FakeNative {
  return answerWith({ ...QUIET_MACHINE, ...table });
}

async function show(table: Record<string, Answer> = {}, status: StatusRecord = STOPPED) {
  const native = useNative(table);
  const onRefresh = vi.fn();
  const view = render(<Dashboard status={status} onRefresh={onRefresh} />);
  await settle();
  return { native, onRefresh, view };
}

interface CardView {
  tone: string;
  value: string;
  valueClass: string;
  badge: string | null;
}

function card(label: string): CardView {
  const cards = [...document.querySelectorAll('.stat-card')];
  const found = cards.find((c) => c.querySelector('.stat-label')!.textContent === label);
  expect(found, `card ${label}`).toBeDefined();
  const tile = found!.querySelector('.stat-icon')!;
  const value = found!.querySelector('.stat-value')!;
  return {
    tone: [...tile.classList].filter((c) => c !== 'stat-icon').join(' '),
    value: value.textContent!,
    valueClass: [...value.classList].filter((c) => c !== 'stat-value').join(' '),
    badge: found!.querySelector('.stat-badge')?.textContent ?? null,
  };
}

function banner(): HTMLElement | null {
  return document.querySelector('.install-banner');
}

function installButton(): HTMLButtonElement {
  return document.querySelector('.install-btn') as HTMLButtonElement;
}

function cliBadge(): string | null {
  return document.querySelector('.cli-badge')?.textContent ?? null;
}

afterEach(cleanup);

describe('Dashboard install banner and CLI badge', () => {
  it.each([
    { name: 'missing tool', answer: MISSING_CLI, banner: true, badge: null },
    { name: 'failed check', answer: fail('probe failed'), banner: true, badge: null },
    { name: 'installed with a version', answer: { installed: true, path: '/u/bin/vornmcp', version: '1.4.2' }, banner: false, badge: 'vornmcp 1.4.2' },
    { name: 'installed with an empty version', answer: { installed: true, path: '/u/bin/vornmcp', version: '' }, banner: false, badge: null },
    { name: 'installed with no version', answer: { installed: true, path: '/u/bin/vornmcp', version: null }, banner: false, badge: null },
  ])('$name: banner $banner, badge $badge', async ({ answer, banner: shown, badge }) => {
    await show({ check_cli: answer });
    expect(banner() !== null).toBe(shown);
    expect(cliBadge()).toBe(badge);
    if (shown) {
      expect(banner()!.textContent).toContain('未检测到 vornmcp CLI');
      expect(banner()!.textContent).toContain(
        '需要安装 vornmcp 才能使用 MCP 服务，点击下方按钮一键完成安装（含 Vorn Skill 和开机自启）。',
      );
      expect(installButton().textContent).toBe('一键安装');
      expect(installButton().disabled).toBe(false);
      expect(document.querySelector('.install-error')).toBeNull();
    }
  });

  it('shows neither banner nor badge while the CLI check has not answered', async () => {
    await show({ check_cli: deferred().promise });
    expect(banner()).toBeNull();
    expect(cliBadge()).toBeNull();
  });
});

describe('Dashboard state cards', () => {
  it('shows the five cards in order', async () => {
    await show();
    expect([...document.querySelectorAll('.stat-label')].map((l) => l.textContent)).toEqual([
      'MCP 服务',
      '登录状态',
      '已配置编辑器',
      'Docker',
      'Vorn Skill',
    ]);
  });

  it.each([
    { status: { running: true, pid: 4242 }, card: { tone: 'green', value: '运行中', valueClass: 'text-green', badge: 'PID 4242' } },
    { status: { running: true, pid: 0 }, card: { tone: 'green', value: '运行中', valueClass: 'text-green', badge: null } },
    { status: { running: true, pid: null }, card: { tone: 'green', value: '运行中', valueClass: 'text-green', badge: null } },
    { status: { running: false, pid: null }, card: { tone: 'gray', value: '已停止', valueClass: 'text-red', badge: null } },
  ])('service card for $status', async ({ status, card: expected }) => {
    await show({}, { ...STOPPED, ...status });
    expect(card('MCP 服务')).toEqual(expected);
  });

  it.each([
    { status: { logged_in: true, app_key_preview: 'ak-12****89' }, card: { tone: 'green', value: '已登录', valueClass: 'text-green', badge: 'ak-12****89' } },
    { status: { logged_in: true, app_key_preview: '' }, card: { tone: 'green', value: '已登录', valueClass: 'text-green', badge: null } },
    { status: { logged_in: true, app_key_preview: null }, card: { tone: 'green', value: '已登录', valueClass: 'text-green', badge: null } },
    { status: { logged_in: false, app_key_preview: null }, card: { tone: 'yellow', value: '未登录', valueClass: 'text-yellow', badge: null } },
  ])('login card for $status', async ({ status, card: expected }) => {
    await show({}, { ...STOPPED, ...status });
    expect(card('登录状态')).toEqual(expected);
  });

  it.each([
    { answer: { installed: true, running: true, version: '27.3.1' }, card: { tone: 'blue', value: '运行中', valueClass: 'text-blue', badge: '27.3.1' } },
    { answer: { installed: true, running: false, version: '27.3.1' }, card: { tone: 'yellow', value: '未启动', valueClass: 'text-yellow', badge: '27.3.1' } },
    { answer: { installed: true, running: false, version: null }, card: { tone: 'yellow', value: '未启动', valueClass: 'text-yellow', badge: null } },
    { answer: { installed: false, running: false, version: null }, card: { tone: 'gray', value: '未安装', valueClass: 'text-muted', badge: null } },
    { answer: fail('docker probe failed'), card: { tone: 'gray', value: '未安装', valueClass: 'text-muted', badge: null } },
  ])('Docker card for $answer', async ({ answer, card: expected }) => {
    await show({ check_docker: answer });
    expect(card('Docker')).toEqual(expected);
  });

  const editor = (id: string, configured: boolean) => ({
    id,
    name: id,
    installed: true,
    configured,
    config_path: `/home/u/.${id}/mcp.json`,
  });

  it.each([
    { answer: [editor('cursor', true), editor('claude', false), editor('vscode', true), editor('windsurf', false)], value: '2/4' },
    { answer: [editor('cursor', false)], value: '0/1' },
    { answer: [], value: '0/0' },
    { answer: fail('detect failed'), value: '0/0' },
  ])('editor card shows $value', async ({ answer, value }) => {
    await show({ detect_editors: answer });
    expect(card('已配置编辑器')).toEqual({ tone: 'blue', value, valueClass: '', badge: null });
  });

  it.each([
    { name: 'already there', answer: { installed: true, message: 'Vorn Skill 已安装', unpacked: false }, installed: true },
    { name: 'unpacked by this call', answer: { installed: true, message: 'Vorn Skill 已安装到 ~/.vorn/skill/', unpacked: true }, installed: true },
    { name: 'a record that says not installed', answer: { installed: false, message: 'Vorn Skill 已安装', unpacked: false }, installed: false },
    // The record decides, not the words of a text.
    { name: 'a bare text', answer: 'Vorn Skill 已安装', installed: false },
    { name: 'null', answer: null, installed: false },
    { name: 'a failure', answer: fail('GitHub 和 Gitee 均不可达，跳过 Skill 下载'), installed: false },
  ])('skill card for a probe answering $name', async ({ answer, installed }) => {
    await show({ install_skill: answer });
    expect(card('Vorn Skill')).toEqual(
      installed
        ? { tone: 'green', value: '已安装', valueClass: 'text-green', badge: null }
        : { tone: 'gray', value: '未安装', valueClass: 'text-muted', badge: null },
    );
  });

  it('signals refresh from the quick action', async () => {
    const { onRefresh } = await show();
    expect(screen.getByText('快捷操作')).toBeTruthy();
    fireEvent.click(screen.getByText('刷新状态'));
    expect(onRefresh).toHaveBeenCalledTimes(1);
  });
});

describe('Dashboard loading', () => {
  it('checks CLI and Docker together, then probes the skill without waiting for it before detecting editors', async () => {
    const cli = deferred();
    const docker = deferred();
    const { native } = await show({ check_cli: cli.promise, check_docker: docker.promise, install_skill: deferred().promise });
    expect(native.calls.map((c) => c.cmd)).toEqual(['check_cli', 'check_docker']);

    cli.resolve(MISSING_CLI);
    await settle();
    expect(native.calls.map((c) => c.cmd)).toEqual(['check_cli', 'check_docker']);

    docker.reject('docker failed');
    await settle();
    expect(native.calls.map((c) => c.cmd)).toEqual(['check_cli', 'check_docker', 'install_skill', 'detect_editors']);
    expect(native.calls.every((c) => Object.keys(c.args).length === 0)).toBe(true);
    expect(card('Vorn Skill').value).toBe('未安装');
  });
});

describe('Dashboard one-click install', () => {
  function step(): string {
    return installButton().textContent!;
  }

  it('installs the tool, the skill and the start at login in order, showing each step', async () => {
    const cli = deferred();
    const skill = deferred();
    const autostart = deferred();
    const { native, onRefresh } = await show({ check_cli: MISSING_CLI, install_skill: fail('解压 Skill 失败') });
    expect(card('Vorn Skill').value).toBe('未安装');
    native.set('install_cli', cli.promise);
    native.set('install_skill', skill.promise);
    native.set('setup_autostart', autostart.promise);
    const before = native.calls.length;

    fireEvent.click(installButton());
    await settle();
    expect(installButton().disabled).toBe(true);
    expect(installButton().querySelector('svg.spinner path')!.getAttribute('d')).toBe('M21 12a9 9 0 1 1-6.219-8.56');
    expect(step()).toBe('下载 vornmcp...');

    cli.resolve({ installed: true, path: '/home/u/.vorn/bin/vornmcp', version: '2.0.0' });
    await settle();
    expect(cliBadge()).toBe('vornmcp 2.0.0');
    expect(step()).toBe('下载 Vorn Skill...');

    skill.reject('both code hosts unreachable');
    await settle();
    expect(card('Vorn Skill').value).toBe('已安装');
    expect(step()).toBe('配置开机自启...');

    autostart.reject('autostart failed');
    await settle();
    expect(banner()).toBeNull();
    expect(cliBadge()).toBe('vornmcp 2.0.0');
    expect(card('Vorn Skill')).toEqual({ tone: 'green', value: '已安装', valueClass: 'text-green', badge: null });
    expect(native.calls.slice(before).map((c) => c.cmd)).toEqual(['install_cli', 'install_skill', 'setup_autostart']);
    expect(onRefresh).not.toHaveBeenCalled();
  });

  it('shows an install_cli failure under the re-enabled button and starts over on the next press', async () => {
    const { native } = await show({ check_cli: MISSING_CLI, install_cli: fail('signature check failed for vornmcp-linux-x64') });
    fireEvent.click(installButton());
    await settle();

    expect(banner()).not.toBeNull();
    expect(installButton().disabled).toBe(false);
    expect(step()).toBe('一键安装');
    expect(document.querySelector('.install-error')!.textContent).toBe('signature check failed for vornmcp-linux-x64');
    expect(native.count('install_skill')).toBe(1);
    expect(native.count('setup_autostart')).toBe(0);

    const second = deferred();
    native.set('install_cli', second.promise);
    fireEvent.click(installButton());
    await settle();
    expect(document.querySelector('.install-error')).toBeNull();
    expect(step()).toBe('下载 vornmcp...');
    second.reject('HTTP 404');
    await settle();
    expect(document.querySelector('.install-error')!.textContent).toBe('HTTP 404');
  });

  it('renders an error text as text, not markup', async () => {
    await show({ check_cli: MISSING_CLI, install_cli: fail('<img src=x onerror=alert(1)>') });
    fireEvent.click(installButton());
    await settle();
    expect(document.querySelector('.install-error')!.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(document.querySelector('.install-error img')).toBeNull();
  });

  it('lets a skill probe that answers after the install set the skill state last', async () => {
    const probe = deferred();
    const { native } = await show({
      check_cli: MISSING_CLI,
      install_skill: probe.promise,
      install_cli: { installed: true, path: '/p', version: '2.0.0' },
      setup_autostart: 'ok',
    });
    // The install's own skill call answers at once; the probe is still open.
    native.set('install_skill', { installed: true, message: 'Vorn Skill 已安装到 ~/.vorn/skill/', unpacked: true });
    fireEvent.click(installButton());
    await settle();
    expect(card('Vorn Skill').value).toBe('已安装');

    probe.reject('probe failed late');
    await settle();
    expect(card('Vorn Skill').value).toBe('未安装');
  });

  it('goes on with the remaining steps after the view is left', async () => {
    const cli = deferred();
    const { native, view } = await show({ check_cli: MISSING_CLI, install_cli: cli.promise, setup_autostart: 'ok' });
    fireEvent.click(installButton());
    await settle();
    view.unmount();

    cli.resolve({ installed: true, path: '/p', version: '2.0.0' });
    await waitFor(() => expect(native.count('setup_autostart')).toBe(1));
    expect(native.calls.slice(-3).map((c) => c.cmd)).toEqual(['install_cli', 'install_skill', 'setup_autostart']);
  });
});
