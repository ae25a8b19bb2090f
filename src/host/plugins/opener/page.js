// A web or mail/phone link meant for a new window (target=_blank, Ctrl or Shift held) goes to
// the user's own programs: the window shows the program's page only. Captured on the document so
// it is decided before the page's own handlers and the webview's default action.
(() => {
  const external = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', (event) => {
    const start = event.target instanceof Element ? event.target : event.target?.parentElement;
    const link = start?.closest('a[href]');
    if (!link || typeof link.href !== 'string') return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!external.includes(url.protocol)) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    window.__VH_INTERNALS__.invoke('plugin:opener|open_url', { url: link.href }).catch(() => {});
  }, true);
})();
