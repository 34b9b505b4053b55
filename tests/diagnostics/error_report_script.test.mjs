// The page's error-report script in a window of its own (a Node context with an event target and a
// recording bridge): what it hands the bridge for uncaught errors and unhandled rejections.
//
//     node --test tests/diagnostics/error_report_script.test.mjs
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";
import vm from "node:vm";
import { webcrypto } from "node:crypto";

const SCRIPT = readFileSync(new URL("../../src/crash_reporting/error_report_script.js", import.meta.url), "utf8");

class ErrorEvent extends Event {
  constructor(fields) {
    super("error");
    Object.assign(this, { message: "", filename: "", lineno: 0, colno: 0, error: null, ...fields });
  }
}

class RejectionEvent extends Event {
  constructor(reason) {
    super("unhandledrejection");
    this.reason = reason;
  }
}

// A window with the script loaded. `answer` is what each invoke answers (a promise).
function open_window({ bridge = true, answer = () => Promise.resolve(null) } = {}) {
  const target = new EventTarget();
  const calls = [];
  const window = {
    ErrorEvent,
    crypto: webcrypto,
    addEventListener: target.addEventListener.bind(target),
  };
  if (bridge)
    window.__SORVANE__ = {
      invoke(cmd, args) {
        calls.push({ cmd, args });
        return answer();
      },
    };
  window.window = window;
  vm.createContext(window);
  vm.runInContext(SCRIPT, window);
  const dispatch = (event) => target.dispatchEvent(event);
  // The events of every envelope handed over, in order.
  const events = () =>
    calls.map(({ cmd, args }) => {
      assert.equal(cmd, "plugin:sentry|envelope");
      assert.deepEqual(Object.keys(args), ["envelope"]);
      const lines = args.envelope.split("\n");
      assert.equal(lines.length, 4, "a header, one item header, its payload and the final newline");
      assert.equal(lines[3], "");
      const [header, item, event] = lines.slice(0, 3).map((line) => JSON.parse(line));
      assert.deepEqual(item, { type: "event" });
      assert.deepEqual(header, { event_id: event.event_id });
      return event;
    });
  return { dispatch, calls, events };
}

// A JavaScriptCore stack of the page's own script, innermost call first.
const JSC_STACK = [
  "readSize@sorvane://localhost/assets/index-DRw8gnVQ.js?v=2:1:4120",
  "@sorvane://localhost/assets/index-DRw8gnVQ.js:1:300",
  "forEach@[native code]",
  "deliver@user-script:1:50:19",
].join("\n");

test("an uncaught error becomes one event with its type, text, place and frames outermost first", () => {
  const page = open_window();
  const error = Object.assign(new TypeError("no size for /home/ann/Tax/2026.pdf"), { stack: JSC_STACK });
  page.dispatch(new ErrorEvent({ error, message: "TypeError: no size", filename: "x.js", lineno: 1, colno: 2 }));
  const [event, ...more] = page.events();
  assert.equal(more.length, 0);
  assert.match(event.event_id, /^[0-9a-f]{32}$/);
  assert.equal(event.platform, "javascript");
  assert.equal(event.level, "error");
  assert.ok(Math.abs(event.timestamp - Date.now() / 1000) < 60);
  assert.deepEqual(event.exception.values, [
    {
      type: "TypeError",
      value: "no size for /home/ann/Tax/2026.pdf",
      mechanism: { type: "onerror", handled: false },
      stacktrace: {
        frames: [
          { function: "deliver", filename: "user-script:1", lineno: 50, colno: 19 },
          { function: "forEach", filename: "[native code]" },
          { function: "?", filename: "sorvane://localhost/assets/index-DRw8gnVQ.js", lineno: 1, colno: 300 },
          { function: "readSize", filename: "sorvane://localhost/assets/index-DRw8gnVQ.js?v=2", lineno: 1, colno: 4120 },
        ],
      },
    },
  ]);
});

test("stacks of either engine and values that are no errors", () => {
  const v8 = new RangeError("too deep");
  v8.stack = "RangeError: too deep\n    at walk (sorvane://localhost/assets/a.js:3:7)\n    at sorvane://localhost/b.js:9:1";
  const cases = [
    {
      name: "V8 stack",
      event: new ErrorEvent({ error: v8 }),
      exception: {
        type: "RangeError",
        value: "too deep",
        frames: [
          { function: "?", filename: "sorvane://localhost/b.js", lineno: 9, colno: 1 },
          { function: "walk", filename: "sorvane://localhost/assets/a.js", lineno: 3, colno: 7 },
        ],
      },
    },
    {
      name: "a thrown text keeps the event's own place",
      event: new ErrorEvent({ error: "plain", message: "Uncaught plain", filename: "sorvane://localhost/c.js", lineno: 4, colno: 5 }),
      exception: {
        type: "Error",
        value: "Uncaught plain",
        frames: [{ function: "?", filename: "sorvane://localhost/c.js", lineno: 4, colno: 5 }],
      },
    },
    {
      name: "an error without a stack or a place",
      event: new ErrorEvent({ error: { name: "", message: "odd" } }),
      exception: { type: "Error", value: "odd" },
    },
    {
      name: "a rejected error",
      event: new RejectionEvent(Object.assign(new Error("lost"), { stack: "load@sorvane://localhost/d.js:2:3" })),
      mechanism: "onunhandledrejection",
      exception: {
        type: "Error",
        value: "lost",
        frames: [{ function: "load", filename: "sorvane://localhost/d.js", lineno: 2, colno: 3 }],
      },
    },
    {
      name: "a rejected text",
      event: new RejectionEvent("Command scan not found"),
      mechanism: "onunhandledrejection",
      exception: { type: "UnhandledRejection", value: "Non-Error promise rejection: Command scan not found" },
    },
    {
      name: "a rejected object that cannot be made text",
      event: new RejectionEvent(Object.create(null)),
      mechanism: "onunhandledrejection",
      exception: { type: "UnhandledRejection", value: "Non-Error promise rejection: [object Object]" },
    },
  ];
  for (const c of cases) {
    const page = open_window();
    page.dispatch(c.event);
    const events = page.events();
    assert.equal(events.length, 1, c.name);
    const { type, value, frames } = c.exception;
    const expected = { type, value, mechanism: { type: c.mechanism ?? "onerror", handled: false } };
    if (frames) expected.stacktrace = { frames };
    assert.deepEqual(events[0].exception.values, [expected], c.name);
  }
});

test("the same failure at once again is sent once; another one in between is sent", () => {
  const page = open_window();
  const again = () => Object.assign(new Error("tick"), { stack: "tick@sorvane://localhost/e.js:1:1" });
  page.dispatch(new ErrorEvent({ error: again() }));
  page.dispatch(new ErrorEvent({ error: again() }));
  assert.equal(page.calls.length, 1);
  page.dispatch(new RejectionEvent(again()));
  page.dispatch(new ErrorEvent({ error: again() }));
  assert.equal(page.calls.length, 3);
  const ids = new Set(page.events().map((e) => e.event_id));
  assert.equal(ids.size, 3);
});

test("a refused report or a failing value ends quietly, and a later failure is still sent", async () => {
  let rejections = 0;
  const count = () => rejections++;
  process.on("unhandledRejection", count);
  try {
    const page = open_window({ answer: () => Promise.reject("Command plugin:sentry|envelope not found") });
    page.dispatch(new ErrorEvent({ error: new Error("first") }));
    const hostile = new Proxy({}, { has: () => true, get: () => { throw new Error("hostile"); } });
    page.dispatch(new RejectionEvent(hostile));
    page.dispatch(new ErrorEvent({ error: new Error("second") }));
    await new Promise((done) => setTimeout(done, 20));
    assert.equal(rejections, 0);
    assert.deepEqual(page.events().map((e) => e.exception.values[0].value), ["first", "second"]);
  } finally {
    process.off("unhandledRejection", count);
  }
});

test("without the shell's bridge nothing is sent and nothing fails", () => {
  const page = open_window({ bridge: false });
  page.dispatch(new ErrorEvent({ error: new Error("alone") }));
  page.dispatch(new RejectionEvent("alone"));
  assert.equal(page.calls.length, 0);
});

test("other events named error are not reports", () => {
  const page = open_window();
  page.dispatch(new Event("error"));
  assert.equal(page.calls.length, 0);
});
