// Defines window.__VH_INTERNALS__, the page's side of the host bridge. Injected at document
// start; the host fills in the message handler's name and the key that marks bytes.
(function () {
  'use strict';
  if (window.__VH_INTERNALS__) return;
  const handler = window.webkit.messageHandlers['@HANDLER@'];
  const callbacks = new Map();
  const BYTES_KEY = '@BYTES@';

  // Callback ids are random so that an id kept by the host from an earlier page load (a channel
  // of a call still running) does not reach a new page's callback.
  function newId() {
    const cell = new Uint32Array(1);
    do { crypto.getRandomValues(cell); } while (cell[0] === 0 || callbacks.has(cell[0]));
    return cell[0];
  }
  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  function asBytes(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }
  function invoke(cmd, args) {
    let message;
    try {
      const bytes = asBytes(args);
      message = bytes ? JSON.stringify({ cmd: cmd, bytes: toBase64(bytes) })
                      : JSON.stringify({ cmd: cmd, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e));
    }
    return handler.postMessage(message).then(function (text) {
      const envelope = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(envelope, 'ok')) return envelope.ok;
      throw envelope.err;
    });
  }
  function transformCallback(fn, once) {
    const id = newId();
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function decode(data) {
    if (data !== null && typeof data === 'object' && !Array.isArray(data) &&
        typeof data[BYTES_KEY] === 'string' && Object.keys(data).length === 1) {
      return fromBase64(data[BYTES_KEY]);
    }
    return data;
  }
  function deliver(batch) {
    for (let i = 0; i < batch.length; i++) {
      const entry = callbacks.get(batch[i][0]);
      if (!entry) continue;
      if (entry.once) callbacks.delete(batch[i][0]);
      try {
        entry.fn(decode(batch[i][1]));
      } catch (e) {
        console.error(e);
      }
    }
  }
  Object.defineProperty(window, '__VH_INTERNALS__', {
    value: Object.freeze({ invoke: invoke, transformCallback: transformCallback,
                           unregisterCallback: unregisterCallback, deliver: deliver }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
