#pragma once

// The wire between the page and the host.
//
// Page files are served under kScheme://localhost/ (a secure context). Before any page script
// runs, the host injects a script that defines window.__VH_INTERNALS__:
//   invoke(cmd, args) -> Promise    args: a plain object (JSON) or a Uint8Array/ArrayBuffer (a
//                                   bytes payload); resolves with the reply value or rejects
//                                   with the error value
//   transformCallback(fn, once = false) -> number   registers fn under a callback id
//   unregisterCallback(id)
// The page-side library (ui/src/bridge) builds invoke, channels and events on these three.
//
// Page -> host: window.webkit.messageHandlers[kMessageHandler].postMessage(text), with text
//   {"cmd":"<name>","args":{...}}   or   {"cmd":"<name>","bytes":"<base64>"}
// The returned promise resolves with the envelope text {"ok":<value>} or {"err":<value>}.
//
// Host -> page (channel messages, events): in the order posted, in batches of about 1 MiB, at
// most two batches in the page at a time, each batch one evaluation of
//   window.__VH_INTERNALS__&&window.__VH_INTERNALS__.deliver([[<callback id>,<data>],...])
// where <data> is the JSON text itself when, as code, it can be nothing but the same data (plain
// JSON with no "__proto__" key, no \u escape, no U+2028/U+2029, bounded nesting; see
// is_plain_json_literal), and JSON.parse('<JSON escaped for a '-quoted string>') otherwise.
// Either way the page gets the value JSON.parse gives. A channel argument is the text
// "__CHANNEL__:<callback id>". Bytes sent on a channel arrive as {"__vh_bytes":"<base64>"} and
// the injected script turns them into a Uint8Array before calling the callback.

namespace vh::host::ipc {

inline constexpr char kScheme[] = "varnholt";
inline constexpr char kOrigin[] = "varnholt://localhost";
inline constexpr char kMessageHandler[] = "__vh_ipc";
inline constexpr char kChannelPrefix[] = "__CHANNEL__:";
inline constexpr char kBytesKey[] = "__vh_bytes";

}  // namespace vh::host::ipc
