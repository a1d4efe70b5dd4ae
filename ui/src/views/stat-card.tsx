import type { ComponentChildren } from 'preact';

// One card of the dashboard's grid: icon, label, value, an optional badge, buttons and a note
// below. Before its answer it shows as a neutral card of the same size. Its styles are the
// dashboard's.

export type Tone = 'green' | 'gray' | 'yellow' | 'blue';

export function StatCard(props: {
  label: string;
  tone: Tone;
  icon: ComponentChildren;
  value: ComponentChildren;
  valueClass?: string;
  badge?: string;
  // No answer yet: a neutral card of the same size.
  loading?: boolean;
  actions?: ComponentChildren;
  note?: ComponentChildren;
}) {
  const loading = props.loading === true;
  const valueClass = loading ? 'text-muted' : props.valueClass;
  return (
    <div class={loading ? 'stat-card loading' : 'stat-card'} aria-busy={loading ? 'true' : undefined}>
      <div class={`stat-icon ${loading ? 'gray' : props.tone}`}>{props.icon}</div>
      <div class="stat-text">
        <div class="stat-label">{props.label}</div>
        <div class={valueClass ? `stat-value ${valueClass}` : 'stat-value'}>{loading ? '检测中…' : props.value}</div>
        {props.actions !== undefined && <div class="stat-actions">{loading ? null : props.actions}</div>}
        {!loading && props.note}
      </div>
      {!loading && props.badge ? <span class="stat-badge">{props.badge}</span> : null}
    </div>
  );
}
