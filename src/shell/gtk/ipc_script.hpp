#pragma once

namespace shell::gtk {

// Injected into every page before its own scripts: the command channel and
// the callback table through which events reach the page.
inline constexpr const char* ipc_script = R"JS(
(() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tz;
  if (!handler || window.__TZ_IPC__) return;
  const callbacks = new Map();
  let nextId = 1;
  const ipc = {
    invoke(cmd, args) {
      return handler.postMessage({ cmd: String(cmd), args: args === undefined ? {} : args }).then((reply) => {
        const answer = JSON.parse(reply);
        if (answer.ok) return answer.value;
        throw answer.error;
      });
    },
    registerCallback(callback) {
      const id = nextId++;
      callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    // Answers whether a listener took the message; a listener that throws
    // took it too, and its error is reported without stopping the others.
    dispatch(id, message) {
      const callback = callbacks.get(id);
      if (!callback) return false;
      try {
        callback(message);
      } catch (error) {
        setTimeout(() => { throw error; });
      }
      return true;
    },
  };
  Object.defineProperty(window, '__TZ_IPC__', { value: Object.freeze(ipc), configurable: false, writable: false });
})();
)JS";

}  // namespace shell::gtk
