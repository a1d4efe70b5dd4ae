import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import './inline-confirm.css';

// Whether a control is asking for confirmation, and the control to give the focus back to when
// the question is dismissed (the question replaces it, so the focus would otherwise be lost).
export function useInlineConfirm() {
  const [asking, setAsking] = useState(false);
  const trigger = useRef<HTMLButtonElement>(null);
  const refocus = useRef(false);
  // Before the browser paints, so the focus never rests on nothing in between.
  useLayoutEffect(() => {
    if (!asking && refocus.current) {
      refocus.current = false;
      trigger.current?.focus();
    }
  }, [asking]);
  return {
    asking,
    trigger,
    ask: () => setAsking(true),
    // After a confirmed action the control may be gone; only a dismissal returns the focus.
    close: (returnFocus: boolean) => {
      refocus.current = returnFocus;
      setAsking(false);
    },
  };
}

// A one-line question in place: the cancel answer has the focus, so a second Enter never confirms;
// Esc dismisses it.
export function InlineConfirm({
  question,
  confirmLabel,
  busy = false,
  onConfirm,
  onCancel,
}: {
  question: string;
  confirmLabel: string;
  busy?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const cancel = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => cancel.current?.focus(), []);
  return (
    <div
      class="inline-confirm"
      role="group"
      aria-label={question}
      onKeyDown={(event) => {
        if (event.key === 'Escape' && !busy) {
          event.stopPropagation();
          onCancel();
        }
      }}
    >
      <span class="confirm-question">{question}</span>
      <button type="button" class="confirm-yes" disabled={busy} onClick={onConfirm}>
        {confirmLabel}
      </button>
      <button type="button" class="confirm-no" ref={cancel} disabled={busy} onClick={onCancel}>
        取消
      </button>
    </div>
  );
}
