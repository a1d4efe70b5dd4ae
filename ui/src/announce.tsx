import { createContext } from 'preact';
import { useCallback, useContext, useState } from 'preact/hooks';

// Says a change out loud for screen readers (service started, a client configured) without
// taking the focus: one polite live region for the whole page.
const AnnounceContext = createContext<(text: string) => void>(() => {});

export const AnnounceProvider = AnnounceContext.Provider;

export function useAnnounce(): (text: string) => void {
  return useContext(AnnounceContext);
}

export function useLiveRegion() {
  const [said, setSaid] = useState({ text: '', count: 0 });
  const announce = useCallback((text: string) => setSaid((last) => ({ text, count: last.count + 1 })), []);
  // A new node for every message, so the same words said twice are read twice.
  const region = (
    <div class="sr-only" role="status" aria-live="polite" aria-atomic="true">
      {said.text !== '' && <span key={said.count}>{said.text}</span>}
    </div>
  );
  return { announce, region };
}
