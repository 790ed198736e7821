// The page side of the bridge, added to every page and frame after the back
// end's transport script.
#include "mistlane/shell/bridge.hpp"

namespace mistlane::shell::bridge {

namespace {

// Defines window.__MISTLANE_BRIDGE__: not enumerable, not writable, not
// configurable, a frozen object whose frozen `invoke(cmd, args)` returns a
// Promise of the command's value, rejected with an Error carrying the
// bridge's error text.
//
// Event listening: for "events/listen" and "app/add-event-listener" an
// `args.handler` function stays in the page; the rest goes to the bridge, and
// while any handler is registered the script fetches queued deliveries
// every 100 ms ("bridge/fetch") and calls the handler with
// {event, id, payload}.
//
// Everything the script relies on is taken when it runs, at document start,
// before the page's own scripts can replace JSON, Promise or the transport.
// The calls on their way wait in one table, keyed by the number the
// transport gave each message; a reply is the envelope text reply_text()
// builds, {"ok":true,"value":...} / {"ok":false,"error":"..."}.
constexpr const char* script = R"js((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__MISTLANE_BRIDGE__')) return;
  const transport = window.__MISTLANE_TRANSPORT__;
  if (typeof transport !== 'function') return;
  const parse = JSON.parse, stringify = JSON.stringify;
  const ErrorCtor = Error, PromiseCtor = Promise, MapCtor = Map;
  const keys = Object.keys, hasOwn = Object.prototype.hasOwnProperty;
  const timeout = window.setTimeout.bind(window);
  const apply = Reflect.apply;
  const then = Promise.prototype.then;
  const mapGet = Map.prototype.get, mapSet = Map.prototype.set, mapDelete = Map.prototype['delete'];
  const waiting = new MapCtor();
  let post;
  try {
    post = transport(function (id, reply) {
      const resolve = apply(mapGet, waiting, [id]);
      if (!resolve) return;
      apply(mapDelete, waiting, [id]);
      resolve(reply);
    });
  } catch (e) { return; }
  if (typeof post !== 'function') return;
  // A Promise of the reply text; undefined when the transport failed.
  function exchange(text) {
    return new PromiseCtor(function (resolve) {
      let id;
      try { id = post(text); } catch (e) { resolve(undefined); return; }
      apply(mapSet, waiting, [id, resolve]);
    });
  }
  function isEnvelope(v) {
    if (v === null || typeof v !== 'object' || typeof v.ok !== 'boolean') return false;
    const k = keys(v);
    return k.length === 2 && (v.ok ? hasOwn.call(v, 'value') : typeof v.error === 'string');
  }
  function errorText(err) {
    return err && typeof err.message === 'string' ? err.message : String(err);
  }
  function send(cmd, args) {
    let text;
    try {
      text = stringify({ cmd: String(cmd), args: args === undefined || args === null ? {} : args });
    } catch (e) {
      return PromiseCtor.reject(new ErrorCtor('arguments cannot be sent: ' + errorText(e)));
    }
    return apply(then, exchange(text), [function (reply) {
      if (reply === undefined) throw new ErrorCtor('the bridge transport failed');
      let v;
      try { v = parse(reply); } catch (e) { v = undefined; }
      if (!isEnvelope(v)) throw new ErrorCtor('malformed bridge reply');
      if (v.ok) return v.value;
      throw new ErrorCtor(v.error);
    }]);
  }
  const handlers = new MapCtor();
  let polling = false;
  function poll() {
    if (handlers.size === 0) { polling = false; return; }
    apply(then, send('bridge/fetch', {}), [function (deliveries) {
      if (Array.isArray(deliveries)) {
        for (const d of deliveries) {
          const fn = d && handlers.get(d.id);
          if (fn) { try { fn(d); } catch (e) { timeout(function () { throw e; }, 0); } }
        }
      }
      timeout(poll, 100);
    }, function () { timeout(poll, 100); }]);
  }
  const listening = { 'events/listen': true, 'app/add-event-listener': true };
  const unlistening = { 'events/unlisten': true, 'app/remove-event-listener': true };
  function invoke(cmd, args) {
    cmd = String(cmd);
    if (hasOwn.call(listening, cmd) && args && typeof args.handler === 'function') {
      const fn = args.handler;
      const rest = {};
      for (const k of keys(args)) if (k !== 'handler') rest[k] = args[k];
      return apply(then, send(cmd, rest), [function (id) {
        handlers.set(id, fn);
        if (!polling) { polling = true; timeout(poll, 0); }
        return id;
      }]);
    }
    const answer = send(cmd, args);
    if (hasOwn.call(unlistening, cmd) && args) {
      const id = args.id;
      return apply(then, answer, [function (v) { handlers.delete(id); return v; }]);
    }
    return answer;
  }
  const bridge = Object.freeze({ invoke: Object.freeze(invoke) });
  Object.defineProperty(window, '__MISTLANE_BRIDGE__',
                        { value: bridge, enumerable: false, writable: false, configurable: false });
})();
)js";

}  // namespace

std::string page_script() { return script; }

std::string reply_text(const bridge_answer& answer) {
    std::string out = answer.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    out += answer.json.empty() ? std::string(answer.ok ? "null" : "\"\"") : answer.json;
    out += '}';
    return out;
}

}  // namespace mistlane::shell::bridge
