// The page's own alert and confirm boxes become native dialogs. Neither may block the page, so
// alert returns at once and confirm returns a promise of the answer instead of the answer.
(() => {
  const invoke = (command, args) => window.__VH_INTERNALS__.invoke(command, args);
  const text = (message) => (message === undefined ? '' : String(message));
  window.alert = (message) => {
    invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = (message) => invoke('plugin:dialog|confirm', { message: text(message) });
})();
