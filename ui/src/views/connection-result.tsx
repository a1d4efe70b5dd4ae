import type { ComponentChildren } from 'preact';
import type { ConnectionLine } from '../connection-text';

// A connection test's one line, with the server's error output folded away under it; children are an action
// the result offers (writing the tool's full path, in the user scope).
export function ConnectionResult({ test, children }: { test: ConnectionLine; children?: ComponentChildren }) {
  return (
    <div class={test.ok ? 'conn-result ok' : 'conn-result failed'}>
      <span>{test.text}</span>
      {children}
      {test.detail !== '' && (
        <details>
          <summary>错误输出</summary>
          <pre>{test.detail}</pre>
        </details>
      )}
    </div>
  );
}
