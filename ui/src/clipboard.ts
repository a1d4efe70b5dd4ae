// Copies the text of `source` to the clipboard from a click handler. The selection route comes
// first: it works while the click's user gesture lasts, and the clipboard API may be missing on
// the app's own scheme, which need not count as a secure origin. Answers whether the text was
// copied; when it was not, the text is left selected for the person to copy by hand.
export async function copyElementText(source: HTMLElement): Promise<boolean> {
  const selection = window.getSelection();
  if (selection) {
    const range = document.createRange();
    range.selectNodeContents(source);
    selection.removeAllRanges();
    selection.addRange(range);
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } catch {
      copied = false;
    }
    if (copied) {
      selection.removeAllRanges();
      return true;
    }
  }
  try {
    if (!navigator.clipboard?.writeText) return false;
    await navigator.clipboard.writeText(source.textContent ?? '');
    selection?.removeAllRanges();
    return true;
  } catch {
    return false;
  }
}
