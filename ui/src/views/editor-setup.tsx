import { useEffect, useRef, useState } from 'preact/hooks';
import { useAnnounce } from '../announce';
import { clientStateOf, hasOurEntry, isEditorList, STATE_TAGS } from '../client-state';
import { copyElementText } from '../clipboard';
import { type BackupRecord, type ClientGroup, type EditorRecord, unrecognisedAnswerText } from '../commands';
import { type ConnectionLine, connectionLine } from '../connection-text';
import { ChevronIcon, CopyIcon, SpinnerIcon } from '../icons';
import { InlineConfirm, useInlineConfirm } from '../inline-confirm';
import { invoke } from '../invoke';
import { PageHeader } from '../page-header';
import { BackupPanel, isBackupList, newestFirst } from './backup-panel';
import { ConnectionResult } from './connection-result';
import { ProjectSetup, type Scope, ScopeSwitch } from './project-setup';
import { useCommand } from '../use-command';
import '../primary-button.css';
import '../spinner.css';
import './editor-setup.css';

export const MANUAL_SAMPLE = `{
  "mcpServers": {
    "vorn": {
      "command": "vornmcp",
      "args": ["mcp"]
    }
  }
}`;

// The clients the panel has always known come first, in this order.
const FIRST_CLIENTS = ['cursor', 'claude', 'vscode', 'windsurf'];

// What a row says once the system opened a client's install link: never that a file was written.
export function linkAddedText(name: string): string {
  return `已在 ${name} 中打开添加 vorn 的链接；它添加的服务默认关闭，请在 ${name} 的 MCP 设置中启用`;
}

// How long "已复制" shows before the button reads "复制" again.
export const COPIED_MS = 2000;

// Installed clients first (the first four in their order, then the rest in answer order), then
// the clients not found on this machine, in answer order.
export function orderClients(records: EditorRecord[]): { found: EditorRecord[]; missing: EditorRecord[] } {
  const found = records.filter((record) => clientStateOf(record) !== 'not-installed');
  const first = FIRST_CLIENTS.flatMap((id) => found.filter((record) => record.id === id));
  const rest = found.filter((record) => !FIRST_CLIENTS.includes(record.id));
  return { found: [...first, ...rest], missing: records.filter((record) => clientStateOf(record) === 'not-installed') };
}

export const GROUPS: { group: ClientGroup; title: string }[] = [
  { group: 'editor', title: '编辑器' },
  { group: 'cli', title: '命令行' },
  { group: 'desktop', title: '桌面应用' },
];

// A record from a panel that does not say its group yet is an editor.
export function groupOf(record: EditorRecord): ClientGroup {
  return GROUPS.some(({ group }) => group === record.group) ? record.group! : 'editor';
}

// The installed clients under their headings, each group in orderClients' order; empty groups are left out.
export function groupClients(found: EditorRecord[]): { group: ClientGroup; title: string; records: EditorRecord[] }[] {
  return GROUPS.map((heading) => ({
    ...heading,
    records: found.filter((record) => groupOf(record) === heading.group),
  })).filter((heading) => heading.records.length > 0);
}

// The records whose name holds the filter text, ignoring case and the spaces around it.
export function matchingName(records: EditorRecord[], filter: string): EditorRecord[] {
  const wanted = filter.trim().toLocaleLowerCase();
  return wanted === '' ? records : records.filter((record) => record.name.toLocaleLowerCase().includes(wanted));
}

// What "全部配置" writes: every installed client whose file holds no entry of ours yet.
export function awaitingConfiguration(records: EditorRecord[]): EditorRecord[] {
  return records.filter((record) => clientStateOf(record) === 'not-configured');
}

type Write = 'configure' | 'update' | 'remove' | 'restore';

const WRITES: Record<Write, { busy: string; failed: string }> = {
  configure: { busy: '配置中...', failed: '配置失败: ' },
  update: { busy: '更新中…', failed: '更新失败: ' },
  remove: { busy: '移除中…', failed: '移除失败: ' },
  restore: { busy: '恢复中…', failed: '恢复失败: ' },
};

interface Backups {
  open: boolean;
  loading: boolean;
  list: BackupRecord[] | null;
  error: string;
}

const CLOSED: Backups = { open: false, loading: false, list: null, error: '' };

// One client's outcome in a "全部配置" run; a new object for every run, so a row shows it again.
export interface BulkOutcome {
  text: string;
  ok: boolean;
}

interface RowProps {
  record: EditorRecord;
  onChanged: () => Promise<void>;
  // This row's result of the last "全部配置" run; whether that run has still to write this row,
  // and whether it is writing it now.
  bulk?: BulkOutcome;
  bulkWaiting?: boolean;
  bulkNow?: boolean;
}

function ClientRow({ record, onChanged, bulk, bulkWaiting = false, bulkNow = false }: RowProps) {
  const announce = useAnnounce();
  const state = clientStateOf(record);
  const tag = STATE_TAGS[state];
  const [busy, setBusy] = useState<Write | null>(null);
  const [message, setMessage] = useState<{ text: string; ok: boolean } | null>(null);
  const [restartHint, setRestartHint] = useState(false);
  const [testing, setTesting] = useState(false);
  const [test, setTest] = useState<ConnectionLine | null>(null);
  const [backups, setBackups] = useState<Backups>(CLOSED);
  const removal = useInlineConfirm();
  const row = useRef<HTMLLIElement>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );
  const backupsId = `backups-${record.id}`;

  useEffect(() => {
    if (bulk === undefined) return;
    setMessage(bulk);
    setRestartHint(bulk.ok && record.restart_needed === true);
  }, [bulk]);

  const write = async (kind: Write, call: () => Promise<string>): Promise<boolean> => {
    setBusy(kind);
    setMessage(null);
    setRestartHint(false);
    let done = false;
    try {
      const text = String(await call());
      if (!mounted.current) return true;
      setMessage({ text, ok: true });
      setRestartHint(record.restart_needed === true);
      announce(record.restart_needed === true ? `${text}，重启 ${record.name} 后生效` : text);
      done = true;
      await onChanged();
    } catch (error) {
      const text = WRITES[kind].failed + String(error);
      if (mounted.current) setMessage({ text, ok: false });
      announce(text);
    } finally {
      if (mounted.current) {
        setBusy(null);
        // The button that was pressed may be gone now; keep the keyboard in this row.
        if (document.activeElement === document.body || document.activeElement === null) row.current?.focus();
      }
    }
    return done;
  };

  const configure = (kind: 'configure' | 'update') =>
    write(kind, () => invoke('configure_editor', { editorId: record.id }));

  // The entry names the tool where the panel found it, since the client's own PATH lacks it.
  const writeAbsolutePath = async () => {
    if (await write('update', () => invoke('configure_editor', { editorId: record.id, absolutePath: true }))) {
      if (mounted.current) setTest(null);
    }
  };

  // The client adds the server itself, switched off; the panel cannot see whether it did.
  const addByLink = async () => {
    setBusy('configure');
    setMessage(null);
    try {
      await invoke('plugin:shell|open_install_link', { client: record.id });
      const text = linkAddedText(record.name);
      if (mounted.current) setMessage({ text, ok: true });
      announce(text);
    } catch (error) {
      const text = `无法打开 ${record.name} 的安装链接: ${String(error)}`;
      if (mounted.current) setMessage({ text, ok: false });
      announce(text);
    } finally {
      if (mounted.current) setBusy(null);
    }
  };

  const remove = async () => {
    await write('remove', () => invoke('unconfigure_editor', { editorId: record.id }));
    if (mounted.current) removal.close(false);
  };

  const runTest = async () => {
    setTesting(true);
    setTest(null);
    let line: ConnectionLine;
    try {
      line = connectionLine(await invoke('test_mcp_connection', { editorId: record.id }));
    } catch (error) {
      line = { ok: false, text: `测试失败: ${String(error)}`, detail: '' };
    }
    if (!mounted.current) return;
    setTest(line);
    setTesting(false);
    announce(`${record.name}: ${line.text}`);
  };

  const toggleBackups = async () => {
    if (backups.open) {
      setBackups(CLOSED);
      return;
    }
    setBackups({ open: true, loading: true, list: null, error: '' });
    try {
      const list: unknown = await invoke('list_backups', { editorId: record.id });
      if (!isBackupList(list)) throw unrecognisedAnswerText('list_backups');
      if (mounted.current) setBackups({ open: true, loading: false, list: newestFirst(list), error: '' });
    } catch (error) {
      if (mounted.current)
        setBackups({ open: true, loading: false, list: null, error: `无法读取备份: ${String(error)}` });
    }
  };

  const restore = async (backup: BackupRecord) => {
    const restored = await write('restore', () =>
      invoke('restore_backup', { editorId: record.id, backupId: backup.id }),
    );
    if (restored && mounted.current) setBackups(CLOSED);
  };

  const primary = state === 'not-configured' ? 'configure' : state === 'outdated' ? 'update' : null;
  const withEntry = hasOurEntry(record);
  const installed = state !== 'not-installed' && state !== 'by-link';
  const writing = busy !== null || bulkWaiting;

  return (
    <li class="editor-card" ref={row} tabIndex={-1} aria-label={record.name}>
      <div class="row-line">
        <span class="editor-name">{record.name}</span>
        <span class={`tag ${tag.tone}`}>{tag.text}</span>
        <span class="config-path" title={record.config_path ?? ''}>
          {record.config_path ?? (state === 'by-link' ? '没有配置文件，通过安装链接添加' : '')}
        </span>
        {installed &&
          (removal.asking ? (
            <InlineConfirm
              question={`确定从 ${record.name} 移除 vorn？`}
              confirmLabel="移除"
              busy={busy === 'remove'}
              onConfirm={remove}
              onCancel={() => removal.close(true)}
            />
          ) : (
            <div class="row-actions">
              {withEntry && (
                <button type="button" class="row-btn" disabled={testing} onClick={runTest}>
                  {testing && <SpinnerIcon size={12} class="spinner" />}
                  <span>{testing ? '测试中…' : '测试连接'}</span>
                </button>
              )}
              {withEntry && (
                <button type="button" class="row-btn" ref={removal.trigger} disabled={writing} onClick={removal.ask}>
                  移除
                </button>
              )}
              <button
                type="button"
                class="row-btn"
                aria-expanded={backups.open}
                aria-controls={backupsId}
                disabled={writing && !backups.open}
                onClick={toggleBackups}
              >
                恢复
              </button>
            </div>
          ))}
        {state === 'by-link' && (
          <button
            type="button"
            class="primary-btn config-btn"
            disabled={busy !== null}
            title={`在 ${record.name} 中打开安装链接`}
            onClick={addByLink}
          >
            {busy === 'configure' ? '打开中…' : '添加'}
          </button>
        )}
        {primary !== null && (
          <button type="button" class="primary-btn config-btn" disabled={writing} onClick={() => configure(primary)}>
            {busy === primary || (bulkNow && primary === 'configure')
              ? WRITES[primary].busy
              : primary === 'configure'
                ? '配置'
                : '更新'}
          </button>
        )}
      </div>

      <div class="row-details">
        {message !== null && (
          <div class={message.ok ? 'result-msg' : 'result-msg error'} role={message.ok ? undefined : 'alert'}>
            {message.text}
          </div>
        )}
        {restartHint && <div class="restart-hint">重启 {record.name} 后生效</div>}
        {test !== null && (
          <ConnectionResult test={test}>
            {test.absolutePath !== undefined && (
              <button
                type="button"
                class="row-btn"
                disabled={writing}
                title={`将 ${test.absolutePath} 写入 ${record.name} 的配置`}
                onClick={writeAbsolutePath}
              >
                {busy === 'update' ? WRITES.update.busy : '写入完整路径'}
              </button>
            )}
          </ConnectionResult>
        )}
        {backups.open && (
          <BackupPanel
            id={backupsId}
            label={`${record.name} 的备份`}
            loading={backups.loading}
            error={backups.error}
            list={backups.list}
            disabled={writing}
            restoring={busy === 'restore'}
            onRestore={restore}
          />
        )}
      </div>
    </li>
  );
}

function ManualSample() {
  const announce = useAnnounce();
  const code = useRef<HTMLPreElement>(null);
  const [copy, setCopy] = useState<'idle' | 'copied' | 'failed'>('idle');
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const copySample = async () => {
    if (!code.current) return;
    const copied = await copyElementText(code.current);
    setCopy(copied ? 'copied' : 'failed');
    announce(copied ? '已复制配置示例' : '复制失败，示例已选中，请按 Ctrl+C 复制');
    window.clearTimeout(timer.current);
    if (copied) timer.current = window.setTimeout(() => setCopy('idle'), COPIED_MS);
  };

  return (
    <div class="manual-section">
      <h3>手动配置</h3>
      <p>如果你使用其他编辑器，将以下内容添加到 MCP 配置文件中：</p>
      <div class="code-wrap">
        <pre class="code-block" ref={code} tabIndex={0} aria-label="MCP 配置示例">
          {MANUAL_SAMPLE}
        </pre>
        <button type="button" class={copy === 'copied' ? 'copy-btn copied' : 'copy-btn'} onClick={copySample}>
          <CopyIcon size={13} />
          <span>{copy === 'copied' ? '已复制' : copy === 'failed' ? '复制失败' : '复制'}</span>
        </button>
      </div>
      {copy === 'failed' && <div class="copy-note">示例已选中，请按 Ctrl+C 复制。</div>}
    </div>
  );
}

export function EditorSetup() {
  const announce = useAnnounce();
  const [scope, setScope] = useState<Scope>('user');
  const detection = useCommand('detect_editors', { accept: isEditorList });
  const [showMissing, setShowMissing] = useState(false);
  const [filter, setFilter] = useState('');
  // Whether the filter, not the user, opened the clients not found: emptying the box closes them again.
  const openedByFilter = useRef(false);
  const [bulk, setBulk] = useState<{
    running: string | null;
    waiting: Set<string>;
    outcomes: Record<string, BulkOutcome>;
  }>({
    running: null,
    waiting: new Set(),
    outcomes: {},
  });
  const records = detection.value ?? [];
  const { found, missing } = orderClients(records);
  const shownFound = matchingName(found, filter);
  const shownMissing = matchingName(missing, filter);
  const filtering = filter.trim() !== '';

  // While the list is narrowed, the clients not found that match are shown too.
  const narrow = (text: string) => {
    const narrowing = text.trim() !== '';
    if (narrowing && !showMissing) {
      setShowMissing(true);
      openedByFilter.current = true;
    } else if (!narrowing && openedByFilter.current) {
      setShowMissing(false);
      openedByFilter.current = false;
    }
    setFilter(text);
  };

  const toggleMissing = () => {
    openedByFilter.current = false;
    setShowMissing(!showMissing);
  };
  const loading = detection.answers === 0 && detection.error === null;
  const groups = groupClients(shownFound);
  // In the order the list shows them, the filter aside.
  const pending = awaitingConfiguration(groupClients(found).flatMap((heading) => heading.records));
  const bulkRunning = bulk.waiting.size > 0;

  // After a write the list is read again; a failure shows beside the list, not as the write's.
  const redetect = () =>
    detection.run().then(
      () => undefined,
      () => undefined,
    );

  // One configure_editor call per client, one after another, each row showing its own result.
  const configureAll = async () => {
    const targets = pending;
    if (targets.length === 0) return;
    const outcomes: Record<string, BulkOutcome> = {};
    const waiting = new Set(targets.map((record) => record.id));
    setBulk({ running: null, waiting: new Set(waiting), outcomes: {} });
    let failures = 0;
    for (const record of targets) {
      setBulk((now) => ({ ...now, running: record.id }));
      try {
        outcomes[record.id] = { text: String(await invoke('configure_editor', { editorId: record.id })), ok: true };
      } catch (error) {
        failures += 1;
        outcomes[record.id] = { text: WRITES.configure.failed + String(error), ok: false };
      }
      waiting.delete(record.id);
      setBulk({ running: null, waiting: new Set(waiting), outcomes: { ...outcomes } });
    }
    announce(
      failures === 0
        ? `已配置 ${targets.length} 个客户端`
        : `已配置 ${targets.length - failures} 个客户端，${failures} 个失败`,
    );
    await redetect();
  };

  const rowFor = (record: EditorRecord) => (
    <ClientRow
      key={record.id}
      record={record}
      onChanged={redetect}
      bulk={bulk.outcomes[record.id]}
      bulkWaiting={bulk.waiting.has(record.id)}
      bulkNow={bulk.running === record.id}
    />
  );

  const header = <PageHeader title="编辑器配置" subtitle="一键配置 AI 编辑器的 MCP 连接，无需手动编辑 JSON" />;
  if (scope === 'project') {
    return (
      <div class="editor-setup">
        <div class="setup-head">
          <div class="setup-titles">{header}</div>
          <div class="list-tools">
            <ScopeSwitch scope={scope} onChange={setScope} />
          </div>
        </div>
        <ProjectSetup />
      </div>
    );
  }

  return (
    <div class="editor-setup">
      <div class="setup-head">
        <div class="setup-titles">{header}</div>

        <div class="list-tools">
          <ScopeSwitch scope={scope} onChange={setScope} />
          {records.length > 0 && (
            <>
              <input
                type="search"
                class="client-filter"
                placeholder="按名称筛选"
                aria-label="按名称筛选客户端"
                value={filter}
                onInput={(event) => narrow(event.currentTarget.value)}
              />
              <button
                type="button"
                class="primary-btn configure-all"
                disabled={pending.length === 0 || bulkRunning}
                title={pending.length === 0 ? '已安装的客户端都已配置' : undefined}
                onClick={configureAll}
              >
                {bulkRunning
                  ? `配置中… 剩 ${bulk.waiting.size} 个`
                  : pending.length > 0
                    ? `全部配置 (${pending.length})`
                    : '全部配置'}
              </button>
            </>
          )}
        </div>
      </div>

      {loading && (
        <div class="list-note" aria-busy="true">
          正在检测客户端…
        </div>
      )}
      {detection.error !== null && (
        <div class="list-note error" role="alert">
          无法检测客户端: {detection.error}
        </div>
      )}

      {filtering && shownFound.length === 0 && shownMissing.length === 0 && (
        <div class="list-note">没有名称含“{filter.trim()}”的客户端</div>
      )}

      {groups.map(({ group, title, records: grouped }) => (
        <section class="client-group" key={group}>
          <h2 class="group-heading">
            {title}
            <span class="count">{grouped.length}</span>
          </h2>
          <ul class="editor-list" aria-label={title}>
            {grouped.map(rowFor)}
          </ul>
        </section>
      ))}

      {shownMissing.length > 0 && (
        <section class="missing-clients">
          <h2 class="missing-heading">
            <button
              type="button"
              class="disclosure"
              aria-expanded={showMissing}
              aria-controls="missing-clients"
              onClick={toggleMissing}
            >
              <ChevronIcon size={14} class="chevron" />
              <span>未检测到的客户端</span>
              <span class="count">{shownMissing.length}</span>
            </button>
          </h2>
          <ul class="editor-list" id="missing-clients" hidden={!showMissing} aria-label="未检测到的客户端">
            {shownMissing.map(rowFor)}
          </ul>
        </section>
      )}

      <ManualSample />
    </div>
  );
}
