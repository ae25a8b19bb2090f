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
// Host -> page (channel messages, events): once per main-loop turn, one evaluation of
//   window.__VH_INTERNALS__.deliver(JSON.parse('[[<callback id>,<data>],...]'))
// in the order posted. A channel argument is the text "__CHANNEL__:<callback id>". Bytes sent on
// a channel arrive as {"__vh_bytes":"<base64>"} and the injected script turns them into a
// Uint8Array before calling the callback.

namespace vh::host::ipc {

inline constexpr char kScheme[] = "varnholt";
inline constexpr char kOrigin[] = "varnholt://localhost";
inline constexpr char kMessageHandler[] = "__vh_ipc";
inline constexpr char kChannelPrefix[] = "__CHANNEL__:";
inline constexpr char kBytesKey[] = "__vh_bytes";

}  // namespace vh::host::ipc
