// The error-report bridge's script, put into the application's own page at document start after
// the shell's bridge, and only while crash reporting runs. Every error the page leaves uncaught
// and every promise rejection nobody handles becomes one event, handed to the native
// error-tracking client as an envelope over "plugin:sentry|envelope"; the client completes it,
// scrubs it and sends it. The page's own code neither sees nor calls this script.
(() => {
  "use strict";
  // The service keeps at most this many frames of a stack trace.
  const MAX_FRAMES = 50;
  // Taken now, so page code that replaces them later cannot change what is sent.
  const stringify = JSON.stringify;
  const ErrorEventType = window.ErrorEvent;
  const random_bytes = crypto.getRandomValues.bind(crypto);
  // What the last event sent was: the same failure again at once (a loop, a timer) is not sent
  // twice in a row.
  let last_sent = null;

  const event_id = () => Array.from(random_bytes(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");

  function text_of(value) {
    try {
      return String(value);
    } catch {
      return Object.prototype.toString.call(value);
    }
  }

  const location = (name, place) => {
    const at = /^(.*?):(\d+):(\d+)$/.exec(place);
    const frame = { function: name || "?", filename: at ? at[1] : place };
    if (at) Object.assign(frame, { lineno: Number(at[2]), colno: Number(at[3]) });
    return frame;
  };

  // One line of a stack: "name@place" or "place" (JavaScriptCore), "    at name (place)" or
  // "    at place" (V8), where place is "url:line:column" or a word such as "[native code]".
  function frame_of(line, v8) {
    if (v8) {
      const at = /^\s*at (?:(.*?) \((.*)\)|(.*))$/.exec(line);
      return at ? location(at[1], at[2] ?? at[3]) : null;
    }
    const split = line.indexOf("@");
    if (split >= 0) return location(line.slice(0, split), line.slice(split + 1));
    return /:\d+:\d+$/.test(line) ? location("", line) : null;
  }

  // The frames of a stack text, outermost call first, as the service lists them.
  function frames_of(stack) {
    const lines = stack.split("\n");
    // V8 starts its stack with the error's own text; its frames are the lines that begin with "at".
    const v8 = lines.some((line) => /^\s+at /.test(line));
    const frames = [];
    for (const line of lines) {
      const frame = line.trim() === "" ? null : frame_of(line, v8);
      if (frame && (frame.filename || frame.function !== "?")) frames.push(frame);
      if (frames.length === MAX_FRAMES) break;
    }
    return frames.reverse();
  }

  // The exception of an event. `thrown` is what was thrown or rejected; `fallback` the type when it
  // is no error object, and `where` the event's own source place when the value has no stack.
  function exception_of(thrown, mechanism, fallback, where) {
    const is_error = thrown !== null && typeof thrown === "object" && "message" in thrown;
    const exception = {
      type: is_error && thrown.name ? text_of(thrown.name) : fallback.type,
      value: is_error ? text_of(thrown.message) : fallback.value,
      mechanism: { type: mechanism, handled: false },
    };
    const stack = is_error && typeof thrown.stack === "string" ? frames_of(thrown.stack) : [];
    if (stack.length === 0 && where && where.filename) stack.push(where);
    if (stack.length > 0) exception.stacktrace = { frames: stack };
    return exception;
  }

  function send(exception) {
    const bridge = window.__SORVANE__;
    if (!bridge) return;
    const key = stringify(exception);
    if (key === last_sent) return;
    last_sent = key;
    const id = event_id();
    const event = { event_id: id, timestamp: Date.now() / 1000, platform: "javascript", level: "error" };
    event.exception = { values: [exception] };
    // The payload is one line of JSON (stringify escapes every line break), so it needs no length.
    const envelope = [stringify({ event_id: id }), stringify({ type: "event" }), stringify(event), ""].join("\n");
    // A refusal has nowhere to go: reporting it would only report again.
    bridge.invoke("plugin:sentry|envelope", { envelope }).then(undefined, () => {});
  }

  // A failure while reporting must never become another uncaught error.
  const guarded = (report) => (event) => {
    try {
      report(event);
    } catch {}
  };

  window.addEventListener(
    "error",
    guarded((event) => {
      if (ErrorEventType && !(event instanceof ErrorEventType)) return;
      const where = { function: "?", filename: text_of(event.filename || "") };
      if (event.lineno) Object.assign(where, { lineno: event.lineno, colno: event.colno });
      const fallback = { type: "Error", value: text_of(event.message || event.error) };
      send(exception_of(event.error, "onerror", fallback, where));
    }),
  );
  window.addEventListener(
    "unhandledrejection",
    guarded((event) => {
      const reason = event.reason;
      const fallback = { type: "UnhandledRejection", value: "Non-Error promise rejection: " + text_of(reason) };
      send(exception_of(reason, "onunhandledrejection", fallback, null));
    }),
  );
})();
