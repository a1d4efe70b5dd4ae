// Figures as the page shows them.

const KB = 1024;
const MB = 1024 * 1024;

function oneDecimal(value: number): string {
  return value.toFixed(1);
}

// A size in the unit that suits it: "512 B", "3.2 KB", "12.5 MB".
export function sizeText(bytes: number): string {
  if (bytes < KB) return `${Math.max(0, Math.floor(bytes))} B`;
  if (bytes < MB) return `${oneDecimal(bytes / KB)} KB`;
  return `${oneDecimal(bytes / MB)} MB`;
}

// Bytes of a download in the unit of its total: "3.2 / 12.5 MB"; without a total "3.2 MB".
export function receivedText(received: number, total: number | null): string {
  if (total === null) return sizeText(received);
  const [whole, unit] = sizeText(total).split(' ');
  const scale = unit === 'MB' ? MB : unit === 'KB' ? KB : 1;
  const part = unit === 'B' ? String(Math.floor(received)) : oneDecimal(received / scale);
  return `${part} / ${whole} ${unit}`;
}

// Whole percent, never more than 100 before the end nor less than 0.
export function percentOf(received: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.max(0, Math.floor((received / total) * 100)));
}

// An ISO time as local "YYYY-MM-DD HH:MM:SS"; the text itself when it is no time.
export function localTimeText(iso: string): string {
  const time = new Date(iso);
  if (Number.isNaN(time.getTime())) return iso;
  const two = (n: number) => String(n).padStart(2, '0');
  return (
    `${time.getFullYear()}-${two(time.getMonth() + 1)}-${two(time.getDate())} ` +
    `${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}`
  );
}
