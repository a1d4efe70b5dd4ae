import type { ConnectionLine } from '../connection-text';

// A connection test's one line, with the server's error output folded away under it.
export function ConnectionResult({ test }: { test: ConnectionLine }) {
  return (
    <div class={test.ok ? 'conn-result ok' : 'conn-result failed'}>
      <span>{test.text}</span>
      {test.detail !== '' && (
        <details>
          <summary>错误输出</summary>
          <pre>{test.detail}</pre>
        </details>
      )}
    </div>
  );
}
