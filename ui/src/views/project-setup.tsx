import { useEffect, useRef, useState } from 'preact/hooks';
import { useAnnounce } from '../announce';
import { STATE_TAGS } from '../client-state';
import { type BackupRecord, type ProjectFileRecord, type RecentProject, unrecognisedAnswerText } from '../commands';
import { type ConnectionLine, connectionLine } from '../connection-text';
import { SpinnerIcon } from '../icons';
import { InlineConfirm, useInlineConfirm } from '../inline-confirm';
import { invoke } from '../invoke';
import { BackupPanel, isBackupList, newestFirst } from './backup-panel';
import { ConnectionResult } from './connection-result';
import '../primary-button.css';
import '../spinner.css';
import './project-setup.css';

// Shown for a client whose row says nothing of what it asks of its user.
export const NO_NOTE = '未核实是否需要确认';

export function isProjectFileList(answer: unknown): answer is ProjectFileRecord[] {
  return (
    Array.isArray(answer) &&
    answer.every(
      (record) =>
        record !== null &&
        typeof record === 'object' &&
        typeof record.file === 'string' &&
        typeof record.path === 'string' &&
        typeof record.state === 'string' &&
        Array.isArray(record.clients),
    )
  );
}

function isRecentList(answer: unknown): answer is RecentProject[] {
  return (
    Array.isArray(answer) &&
    answer.every(
      (folder) =>
        folder !== null &&
        typeof folder === 'object' &&
        typeof folder.path === 'string' &&
        isProjectFileList(folder.files),
    )
  );
}

function hasOurEntry(record: ProjectFileRecord): boolean {
  return record.state === 'configured' || record.state === 'outdated';
}

// "which of my projects have vorn?": for each remembered folder, each client whose project file
// there holds our server. Only clients configured somewhere get a column.
export function projectTable(recent: RecentProject[]): {
  clients: { id: string; name: string }[];
  rows: { path: string; cells: Record<string, 'configured' | 'outdated'> }[];
} {
  const clients: { id: string; name: string }[] = [];
  const rows = recent.map((folder) => {
    const cells: Record<string, 'configured' | 'outdated'> = {};
    for (const file of folder.files) {
      if (file.state !== 'configured' && file.state !== 'outdated') continue;
      for (const client of file.clients) {
        cells[client.id] = file.state;
        if (!clients.some((known) => known.id === client.id)) clients.push({ id: client.id, name: client.name });
      }
    }
    return { path: folder.path, cells };
  });
  return { clients, rows };
}

type Write = 'configure' | 'update' | 'remove' | 'restore';

const FAILED: Record<Write, string> = {
  configure: '配置失败: ',
  update: '更新失败: ',
  remove: '移除失败: ',
  restore: '恢复失败: ',
};

const BUSY: Record<Write, string> = {
  configure: '配置中...',
  update: '更新中…',
  remove: '移除中…',
  restore: '恢复中…',
};

function ProjectFileRow({
  project,
  record,
  onChanged,
}: {
  project: string;
  record: ProjectFileRecord;
  onChanged: () => Promise<void>;
}) {
  const announce = useAnnounce();
  const tag = STATE_TAGS[record.state] ?? STATE_TAGS.unreadable;
  // Any reader's id names the same file; the first is the one that writes it.
  const editorId = record.clients[0]?.id ?? '';
  const names = record.clients.map((client) => client.name).join('、');
  const [busy, setBusy] = useState<Write | null>(null);
  const [message, setMessage] = useState<{ text: string; ok: boolean } | null>(null);
  const [testing, setTesting] = useState(false);
  const [test, setTest] = useState<ConnectionLine | null>(null);
  const [backups, setBackups] = useState<{ open: boolean; list: BackupRecord[] | null; error: string }>({
    open: false,
    list: null,
    error: '',
  });
  const removal = useInlineConfirm();
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const write = async (kind: Write, call: () => Promise<string>): Promise<boolean> => {
    setBusy(kind);
    setMessage(null);
    try {
      const text = String(await call());
      if (!mounted.current) return true;
      setMessage({ text, ok: true });
      announce(text);
      await onChanged();
      return true;
    } catch (error) {
      const text = FAILED[kind] + String(error);
      if (mounted.current) setMessage({ text, ok: false });
      announce(text);
      return false;
    } finally {
      if (mounted.current) setBusy(null);
    }
  };

  const remove = async () => {
    await write('remove', () => invoke('unconfigure_editor', { editorId, project }));
    if (mounted.current) removal.close(false);
  };

  const runTest = async () => {
    setTesting(true);
    setTest(null);
    let line: ConnectionLine;
    try {
      line = connectionLine(await invoke('test_mcp_connection', { editorId, project }));
    } catch (error) {
      line = { ok: false, text: `测试失败: ${String(error)}`, detail: '' };
    }
    if (!mounted.current) return;
    setTest(line);
    setTesting(false);
    announce(`${record.file}: ${line.text}`);
  };

  const toggleBackups = async () => {
    if (backups.open) {
      setBackups({ open: false, list: null, error: '' });
      return;
    }
    setBackups({ open: true, list: null, error: '' });
    try {
      const list: unknown = await invoke('list_backups', { editorId, project });
      if (!isBackupList(list)) throw unrecognisedAnswerText('list_backups');
      if (mounted.current) setBackups({ open: true, list: newestFirst(list), error: '' });
    } catch (error) {
      if (mounted.current) setBackups({ open: true, list: null, error: `无法读取备份: ${String(error)}` });
    }
  };

  const restore = async (backup: BackupRecord) => {
    const restored = await write('restore', () => invoke('restore_backup', { editorId, backupId: backup.id, project }));
    if (restored && mounted.current) setBackups({ open: false, list: null, error: '' });
  };

  const primary = record.state === 'not-configured' ? 'configure' : record.state === 'outdated' ? 'update' : null;
  const withEntry = hasOurEntry(record);
  const backupsId = `project-backups-${record.file.replace(/[^a-zA-Z0-9]/g, '-')}`;

  return (
    <li class="project-file" aria-label={record.file}>
      <div class="row-line">
        <code class="project-file-name">{record.file}</code>
        <span class={`tag ${tag.tone}`}>{tag.text}</span>
        <span class="config-path" title={record.path}>
          {record.path}
        </span>
        {removal.asking ? (
          <InlineConfirm
            question={
              record.clients.length > 1
                ? `移除后 ${record.clients.length} 个客户端都不再使用 vorn，确定移除？`
                : `确定从 ${names} 的项目配置移除 vorn？`
            }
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
              <button
                type="button"
                class="row-btn"
                ref={removal.trigger}
                disabled={busy !== null}
                onClick={removal.ask}
              >
                移除
              </button>
            )}
            <button
              type="button"
              class="row-btn"
              aria-expanded={backups.open}
              aria-controls={backupsId}
              onClick={toggleBackups}
            >
              恢复
            </button>
          </div>
        )}
        {primary !== null && (
          <button
            type="button"
            class="primary-btn config-btn"
            disabled={busy !== null}
            onClick={() => write(primary, () => invoke('configure_editor', { editorId, project }))}
          >
            {busy === primary ? BUSY[primary] : primary === 'configure' ? '配置' : '更新'}
          </button>
        )}
      </div>
      <ul class="project-clients" aria-label={`读取 ${record.file} 的客户端`}>
        {record.clients.map((client) => (
          <li key={client.id}>
            <span class="project-client-name">{client.name}</span>
            {!client.installed && <span class="project-client-missing">（未检测到）</span>}
            <span class="project-note">{client.note ?? NO_NOTE}</span>
          </li>
        ))}
      </ul>
      {message !== null && (
        <div class={message.ok ? 'result-msg' : 'result-msg error'} role={message.ok ? undefined : 'alert'}>
          {message.text}
        </div>
      )}
      {test !== null && <ConnectionResult test={test} />}
      {backups.open && (
        <BackupPanel
          id={backupsId}
          label={`${record.file} 的备份`}
          loading={backups.list === null && backups.error === ''}
          error={backups.error}
          list={backups.list}
          disabled={busy !== null}
          restoring={busy === 'restore'}
          onRestore={restore}
          reveal
        />
      )}
    </li>
  );
}

// The project scope: a folder from the system's chooser (or the panel's own recent list), its
// project files with the clients that read each, and which remembered projects have vorn.
export function ProjectSetup() {
  const announce = useAnnounce();
  const [project, setProject] = useState<string | null>(null);
  const [files, setFiles] = useState<ProjectFileRecord[] | null>(null);
  const [recent, setRecent] = useState<RecentProject[]>([]);
  const [error, setError] = useState('');
  const [choosing, setChoosing] = useState(false);

  const loadRecent = async () => {
    try {
      const answer: unknown = await invoke('recent_projects');
      if (!isRecentList(answer)) throw unrecognisedAnswerText('recent_projects');
      setRecent(answer);
    } catch (reason) {
      setError(`无法读取最近的项目: ${String(reason)}`);
    }
  };

  const loadFiles = async (folder: string) => {
    try {
      const answer: unknown = await invoke('detect_project_files', { project: folder });
      if (!isProjectFileList(answer)) throw unrecognisedAnswerText('detect_project_files');
      setFiles(answer);
      setError('');
    } catch (reason) {
      setFiles(null);
      setError(`无法读取项目: ${String(reason)}`);
    }
  };

  useEffect(() => {
    void loadRecent();
  }, []);

  const open = async (folder: string) => {
    setProject(folder);
    setFiles(null);
    await loadFiles(folder);
  };

  const choose = async () => {
    setChoosing(true);
    try {
      const chosen = await invoke('plugin:dialog|choose_folder');
      if (typeof chosen === 'string') {
        announce(`已选择项目文件夹 ${chosen}`);
        await open(chosen);
        await loadRecent();
      }
    } catch (reason) {
      setError(`无法选择文件夹: ${String(reason)}`);
    } finally {
      setChoosing(false);
    }
  };

  const changed = async () => {
    if (project !== null) await loadFiles(project);
    await loadRecent();
  };

  const table = projectTable(recent);

  return (
    <div class="project-setup">
      <div class="project-picker">
        <button type="button" class="primary-btn choose-folder" disabled={choosing} onClick={choose}>
          {choosing ? '选择中…' : '选择项目文件夹…'}
        </button>
        {project !== null && (
          <span class="project-path" title={project}>
            {project}
          </span>
        )}
      </div>
      {error !== '' && (
        <div class="list-note error" role="alert">
          {error}
        </div>
      )}

      {project !== null && files === null && error === '' && (
        <div class="list-note" aria-busy="true">
          正在读取项目…
        </div>
      )}
      {project !== null && files !== null && (
        <ul class="project-files" aria-label="项目配置文件">
          {files.map((record) => (
            <ProjectFileRow key={record.file} project={project} record={record} onChanged={changed} />
          ))}
        </ul>
      )}

      {recent.length > 0 && (
        <section class="recent-projects">
          <h2 class="group-heading">最近的项目</h2>
          <table class="project-table" aria-label="哪些项目配置了 vorn">
            <thead>
              <tr>
                <th scope="col">文件夹</th>
                {table.clients.map((client) => (
                  <th scope="col" key={client.id}>
                    {client.name}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {table.rows.map((row) => (
                <tr key={row.path}>
                  <th scope="row">
                    <button
                      type="button"
                      class="link-btn"
                      aria-current={row.path === project ? 'true' : undefined}
                      onClick={() => open(row.path)}
                    >
                      {row.path}
                    </button>
                  </th>
                  {table.clients.map((client) => (
                    <td key={client.id}>
                      {row.cells[client.id] === 'configured'
                        ? '✓'
                        : row.cells[client.id] === 'outdated'
                          ? '需更新'
                          : '—'}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
          {table.clients.length === 0 && <div class="list-note">最近的项目都还没有配置 vorn</div>}
        </section>
      )}
    </div>
  );
}

export type Scope = 'user' | 'project';

// 用户 / 项目: which files the editors view writes.
export function ScopeSwitch({ scope, onChange }: { scope: Scope; onChange: (scope: Scope) => void }) {
  return (
    <div class="scope-switch" role="group" aria-label="配置范围">
      {(
        [
          ['user', '用户'],
          ['project', '项目'],
        ] as const
      ).map(([value, text]) => (
        <button
          type="button"
          key={value}
          class={scope === value ? 'scope-btn active' : 'scope-btn'}
          aria-pressed={scope === value}
          onClick={() => onChange(value)}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
