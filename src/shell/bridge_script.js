// The desktop shell's bridge, injected at document start into the application's own page.
// It defines window.__SORVANE__ (invoke, transformCallback, unregisterCallback) over the script
// message handler "sorvane", and window.__SORVANE_EVENT__, through which the shell hands an
// event message to a registered callback. Replies and events arrive as JSON text, never as code.
(() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.sorvane;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const callbacks = new Map();
  let nextHandle = 1;

  const text = (error) => (typeof error === "string" ? error : String((error && error.message) || error));

  function invoke(cmd, args = {}) {
    let message;
    try {
      message = stringify({ cmd, args });
    } catch (error) {
      return Promise.reject(text(error));
    }
    return post(message).then(
      (reply) => {
        const answer = parse(reply);
        if (Object.prototype.hasOwnProperty.call(answer, "err")) throw answer.err;
        return answer.ok;
      },
      (error) => {
        throw text(error);
      },
    );
  }

  function transformCallback(callback, once = false) {
    const handle = nextHandle++;
    callbacks.set(handle, { callback, once });
    return handle;
  }

  function unregisterCallback(handle) {
    callbacks.delete(handle);
  }

  function deliver(handle, message) {
    const entry = callbacks.get(handle);
    if (!entry) return;
    if (entry.once) callbacks.delete(handle);
    entry.callback(parse(message));
  }

  const fixed = (name, value) =>
    Object.defineProperty(window, name, { value, writable: false, configurable: false, enumerable: false });
  fixed("__SORVANE__", Object.freeze({ invoke, transformCallback, unregisterCallback }));
  fixed("__SORVANE_EVENT__", deliver);
})();
