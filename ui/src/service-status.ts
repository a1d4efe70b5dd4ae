import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { StatusRecord } from './commands';
import { invoke, listen } from './invoke';

export const STATUS_POLL_MS = 5000;

// What the page takes when the first poll fails: nothing running, nobody logged in.
const NOTHING_KNOWN: StatusRecord = {
  running: false,
  pid: null,
  logged_in: false,
  app_key_preview: null,
};

export function isStatusRecord(value: unknown): value is StatusRecord {
  return value !== null && typeof value === 'object' && typeof (value as { running?: unknown }).running === 'boolean';
}

export interface ServiceStatus {
  // null until the first poll has answered or failed: the page shows no state it does not know.
  status: StatusRecord | null;
  // Polls at once; never rejects (a failure keeps the record).
  poll: () => Promise<void>;
  // A record that a service command answered.
  set: (record: StatusRecord) => void;
}

// The service status the page shows: polled at once and every 5000 ms, and replaced at once by
// what the native side delivers on "service-status" and by the answers of the service commands.
export function useServiceStatus(): ServiceStatus {
  const [status, setStatus] = useState<StatusRecord | null>(null);
  const mounted = useRef(true);
  // Counts the records set from outside the poll. A poll that started before one of them read the
  // service before it changed, so its answer is dropped; among polls the last answer wins.
  const pushes = useRef(0);

  const set = useCallback((record: StatusRecord) => {
    pushes.current += 1;
    if (mounted.current) setStatus(record);
  }, []);

  const poll = useCallback(() => {
    const seen = pushes.current;
    const settle = (answer: unknown) => {
      if (!mounted.current || pushes.current !== seen) return;
      setStatus((last) => (isStatusRecord(answer) ? answer : (last ?? NOTHING_KNOWN)));
    };
    return invoke('get_status').then(settle, () => settle(undefined));
  }, []);

  useEffect(() => {
    mounted.current = true;
    void poll();
    const timer = window.setInterval(() => void poll(), STATUS_POLL_MS);
    const stopListening = listen('service-status', (record) => {
      if (isStatusRecord(record)) set(record);
    });
    return () => {
      mounted.current = false;
      window.clearInterval(timer);
      stopListening();
    };
  }, [poll, set]);

  return { status, poll, set };
}
