import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import type { CliRecord, StatusRecord } from '../commands';
import {
  BookIcon,
  CheckIcon,
  CodeIcon,
  InfoIcon,
  PersonIcon,
  PulseIcon,
  RefreshIcon,
  SpinnerIcon,
  WhaleIcon,
} from '../icons';
import { invoke } from '../invoke';
import { PageHeader } from '../page-header';
import { type CommandCall, useCommand } from '../use-command';
import '../primary-button.css';
import './dashboard.css';

interface CliState {
  checked: boolean;
  installed: boolean;
  path: string;
  version: string;
}

export const INSTALL_STEPS = {
  cli: '下载 vornmcp...',
  skill: '下载 Vorn Skill...',
  autostart: '配置开机自启...',
} as const;

function textOr(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

type Tone = 'green' | 'gray' | 'yellow' | 'blue';

function StatCard(props: {
  label: string;
  tone: Tone;
  icon: ComponentChildren;
  value: ComponentChildren;
  valueClass?: string;
  badge?: string;
}) {
  return (
    <div class="stat-card">
      <div class={`stat-icon ${props.tone}`}>{props.icon}</div>
      <div class="stat-text">
        <div class="stat-label">{props.label}</div>
        <div class={props.valueClass ? `stat-value ${props.valueClass}` : 'stat-value'}>{props.value}</div>
      </div>
      {props.badge ? <span class="stat-badge">{props.badge}</span> : null}
    </div>
  );
}

// `checked` tells whether the check has finished, with or without success.
function cliStateOf(check: CommandCall<'check_cli'>): CliState {
  if (check.error !== null) return { checked: true, installed: false, path: '', version: '' };
  if (check.value === undefined) return { checked: false, installed: false, path: '', version: '' };
  return {
    checked: true,
    installed: check.value?.installed === true,
    path: textOr(check.value?.path),
    version: textOr(check.value?.version),
  };
}

export function Dashboard({ status, onRefresh }: { status: StatusRecord; onRefresh: () => void }) {
  const cliCheck = useCommand('check_cli', { onCreate: false });
  const dockerCheck = useCommand('check_docker', { onCreate: false });
  // Showing the dashboard may install the skill: the probe is the installer itself.
  const skillProbe = useCommand('install_skill', { onCreate: false });
  const editorScan = useCommand('detect_editors', { onCreate: false, accept: Array.isArray });
  const [installing, setInstalling] = useState(false);
  const [installStep, setInstallStep] = useState('');
  const [installError, setInstallError] = useState('');

  // The two checks run together; the skill probe and the editor list start once both have finished.
  useEffect(() => {
    void Promise.allSettled([cliCheck.run(), dockerCheck.run()]).then(() => {
      skillProbe.reload();
      editorScan.reload();
    });
  }, []);

  const installAll = async () => {
    setInstalling(true);
    setInstallError('');
    try {
      setInstallStep(INSTALL_STEPS.cli);
      let installed: CliRecord;
      try {
        installed = await invoke('install_cli');
      } catch (error) {
        setInstallError(String(error));
        return;
      }
      cliCheck.set({ ...installed, installed: true });

      setInstallStep(INSTALL_STEPS.skill);
      const skill = await invoke('install_skill').catch(() => null);
      // Whatever this step answers, the sequence counts the skill as installed.
      skillProbe.set({ installed: true, message: skill?.message ?? '', unpacked: skill?.unpacked === true });

      setInstallStep(INSTALL_STEPS.autostart);
      await invoke('setup_autostart').catch(() => undefined);
    } finally {
      setInstalling(false);
      setInstallStep('');
    }
  };

  const cli = cliStateOf(cliCheck);
  const docker = dockerCheck.value;
  // A failed check leaves the card at "not installed", which is where it starts.
  const dockerInstalled = docker?.installed === true;
  const dockerRunning = docker?.running === true;
  const dockerVersion = textOr(docker?.version);
  const skillInstalled = skillProbe.error === null && skillProbe.value?.installed === true;
  const editors = editorScan.value ?? [];
  const configured = editors.filter((editor) => editor.configured === true).length;
  const hasPid = status.pid !== null && status.pid !== undefined && status.pid !== 0;
  // The banner stays up until the whole sequence has run, so its later steps can be seen.
  const showBanner = cli.checked && (!cli.installed || installing);

  let dockerTone: Tone = 'gray';
  let dockerValue = '未安装';
  let dockerClass = 'text-muted';
  if (dockerInstalled && dockerRunning) {
    dockerTone = 'blue';
    dockerValue = '运行中';
    dockerClass = 'text-blue';
  } else if (dockerInstalled) {
    dockerTone = 'yellow';
    dockerValue = '未启动';
    dockerClass = 'text-yellow';
  }

  return (
    <div class="dashboard">
      <PageHeader title="控制面板" subtitle="Vorn MCP 服务状态概览" />

      {showBanner && (
        <div class="install-banner">
          <div class="install-info">
            <InfoIcon size={20} class="install-info-icon" />
            <div>
              <div class="install-title">未检测到 vornmcp CLI</div>
              <div class="install-text">
                需要安装 vornmcp 才能使用 MCP 服务，点击下方按钮一键完成安装（含 Vorn Skill 和开机自启）。
              </div>
            </div>
          </div>
          <button type="button" class="primary-btn install-btn" disabled={installing} onClick={installAll}>
            {installing ? (
              <>
                <SpinnerIcon size={16} class="spinner" />
                <span>{installStep}</span>
              </>
            ) : (
              '一键安装'
            )}
          </button>
          {installError !== '' && <div class="install-error">{installError}</div>}
        </div>
      )}

      {cli.checked && cli.installed && cli.version !== '' && (
        <div class="cli-badge">
          <CheckIcon size={14} />
          <span>vornmcp {cli.version}</span>
        </div>
      )}

      <div class="stat-grid">
        <StatCard
          label="MCP 服务"
          tone={status.running ? 'green' : 'gray'}
          icon={<PulseIcon size={22} />}
          value={status.running ? '运行中' : '已停止'}
          valueClass={status.running ? 'text-green' : 'text-red'}
          badge={hasPid ? `PID ${status.pid}` : undefined}
        />
        <StatCard
          label="登录状态"
          tone={status.logged_in ? 'green' : 'yellow'}
          icon={<PersonIcon size={22} />}
          value={status.logged_in ? '已登录' : '未登录'}
          valueClass={status.logged_in ? 'text-green' : 'text-yellow'}
          badge={status.app_key_preview ?? undefined}
        />
        <StatCard
          label="已配置编辑器"
          tone="blue"
          icon={<CodeIcon size={22} />}
          value={`${configured}/${editors.length}`}
        />
        <StatCard
          label="Docker"
          tone={dockerTone}
          icon={<WhaleIcon size={22} />}
          value={dockerValue}
          valueClass={dockerClass}
          badge={dockerVersion}
        />
        <StatCard
          label="Vorn Skill"
          tone={skillInstalled ? 'green' : 'gray'}
          icon={<BookIcon size={22} />}
          value={skillInstalled ? '已安装' : '未安装'}
          valueClass={skillInstalled ? 'text-green' : 'text-muted'}
        />
      </div>

      <div class="quick-actions">
        <h2>快捷操作</h2>
        <div class="action-row">
          <button type="button" class="action-btn" onClick={onRefresh}>
            <RefreshIcon size={16} />
            <span>刷新状态</span>
          </button>
        </div>
      </div>
    </div>
  );
}
