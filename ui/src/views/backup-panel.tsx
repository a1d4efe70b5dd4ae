import type { BackupRecord } from '../commands';
import { localTimeText, sizeText } from '../format';

// The rows the backup list ever builds: the panel keeps ten per file, and a folder of planted
// files must not become a page of thousands of nodes.
export const SHOWN_BACKUPS = 10;

export function isBackupList(answer: unknown): answer is BackupRecord[] {
  return (
    Array.isArray(answer) &&
    answer.every(
      (backup) =>
        backup !== null &&
        typeof backup === 'object' &&
        typeof backup.id === 'string' &&
        typeof backup.time === 'string' &&
        typeof backup.size === 'number',
    )
  );
}

export function newestFirst(backups: BackupRecord[]): BackupRecord[] {
  const when = (backup: BackupRecord) => {
    const time = Date.parse(backup.time);
    return Number.isNaN(time) ? -Infinity : time;
  };
  return [...backups].sort((a, b) => when(b) - when(a)).slice(0, SHOWN_BACKUPS);
}

// The opened backups of one file: loading, an error, none, or each with its restore button.
export function BackupPanel(props: {
  id: string;
  label: string;
  loading: boolean;
  error: string;
  list: BackupRecord[] | null;
  disabled: boolean;
  restoring: boolean;
  onRestore: (backup: BackupRecord) => void;
  // Scrolls the list into view as it opens, for rows deep in a long list.
  reveal?: boolean;
}) {
  const { id, list } = props;
  return (
    <div class="backup-panel" id={id}>
      {props.loading && <div class="backup-note">正在读取备份…</div>}
      {props.error !== '' && <div class="backup-note error">{props.error}</div>}
      {list !== null && list.length === 0 && <div class="backup-note">暂无备份</div>}
      {list !== null && list.length > 0 && (
        <ul
          class="backup-list"
          aria-label={props.label}
          ref={props.reveal ? (element) => element?.scrollIntoView?.({ block: 'nearest' }) : undefined}
        >
          {list.map((backup, index) => (
            <li key={backup.id} class="backup-item">
              <span class="backup-time" id={`${id}-${index}`}>
                {localTimeText(backup.time)}
              </span>
              <span class="backup-size">{sizeText(backup.size)}</span>
              <button
                type="button"
                class="row-btn"
                disabled={props.disabled}
                aria-describedby={`${id}-${index}`}
                onClick={() => props.onRestore(backup)}
              >
                {props.restoring ? '恢复中…' : '恢复此备份'}
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
