import './page-header.css';

// The title and subtitle every view opens with.
export function PageHeader({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <>
      <h1 class="page-title">{title}</h1>
      <p class="subtitle">{subtitle}</p>
    </>
  );
}
