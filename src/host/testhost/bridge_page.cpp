/*
 * Builds the JavaScript that links a page to the host and splices it into the page's HTML. The
 * script is three strings joined end to end inside one function, so a helper that the first string
 * uses but a later one defines must be a hoisted function declaration. In the page, `post` sends a
 * call and parks its reply in `waiters` until `handled` reaches the reply's event count; the
 * stream's handlers raise `handled` and release the waiters. `listen` waits for the stream's first
 * hello, while a broken stream releases every waiter so that no call hangs.
 */
#include "host/testhost/bridge_page.h"

#include <cctype>

#include "shell/bridge_object_script.h"

namespace vedided::testhost {
namespace {

// "@TOKEN@" is replaced by the run's token; the paths and header names match bridge_page.h.
constexpr std::string_view kScript = R"JS((function () {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "__VEDIDED__")) return;
  var TOKEN = "@TOKEN@";
  var CLIENT = (function () {
    try {
      if (window.crypto && typeof window.crypto.randomUUID === "function") {
        return window.crypto.randomUUID();
      }
    } catch (e) {}
    return "c" + Date.now().toString(16) + "-" + Math.floor(Math.random() * 1e16).toString(16);
  })();

  function failureText(e) {
    if (typeof e === "string") return e;
    if (e && typeof e.message === "string") return e.message;
    return String(e);
  }

  // Events of this page's stream handled so far, and calls waiting for events to be handled.
  var handled = 0;
  var streamDown = false;
  var waiters = [];
  function release(all) {
    waiters = waiters.filter(function (w) {
      if (all || w.n <= handled) {
        w.resolve();
        return false;
      }
      return true;
    });
  }
  function afterEvents(n) {
    if (typeof n !== "number" || n <= handled || streamDown) return Promise.resolve();
    return new Promise(function (resolve) {
      waiters.push({ n: n, resolve: resolve });
    });
  }

  var markOpen, markFailed;
  var streamOpen = new Promise(function (resolve, reject) {
    markOpen = resolve;
    markFailed = reject;
  });
  streamOpen.catch(function () {});

  var events = vedidedListeners(
    function (event, id) {
      return streamOpen.then(function () {
        return call("event", "listen", { event: event, id: id });
      }).catch(function (e) {
        throw failureText(e);
      });
    },
    function (event, id) { return call("event", "unlisten", { event: event, id: id }); });

  var source = new EventSource("/bridge/events?token=" + encodeURIComponent(TOKEN) +
                               "&client=" + encodeURIComponent(CLIENT));
  source.addEventListener("hello", function (e) {
    var n = Number(e.data);
    if (n > handled) handled = n;
    streamDown = false;
    markOpen();
    release(false);
  });
  source.onmessage = function (e) {
    var m;
    try {
      m = JSON.parse(e.data);
    } catch (x) {
      console.error("[Vedided] undecodable event");
      return;
    }
    if (typeof m.n === "number" && m.n > handled) handled = m.n;
    events.deliver(m.event, m.payload);
    release(false);
  };
  source.onerror = function () {
    // Events queued to the broken stream are lost; calls waiting for them settle now.
    streamDown = true;
    release(true);
    if (source.readyState === 2) markFailed("the host's event stream is closed");
  };

  // Sends the JSON text `text` (the caller serialised it, once) and settles with the reply.
  function post(path, text) {
    var headers = { "Content-Type": "application/json" };
    headers["X-Vedided-Token"] = TOKEN;
    headers["X-Vedided-Client"] = CLIENT;
    var request;
    try {
      request = fetch(path, { method: "POST", cache: "no-store", headers: headers, body: text });
    } catch (e) {
      return Promise.reject(failureText(e));
    }
    return request.then(function (response) {
      return response.text().then(function (t) {
        var envelope;
        try {
          envelope = JSON.parse(t);
        } catch (e) {
          throw "the host answered " + response.status + ": " + t;
        }
        return afterEvents(envelope && envelope.events).then(function () {
          if (envelope && envelope.ok === true) return envelope.data;
          throw envelope && typeof envelope.error === "string" ? envelope.error
                                                                : "the host gave no reply";
        });
      });
    }, function (e) {
      throw failureText(e);
    });
  }
  function call(module, op, args) {
    var text;
    try {
      text = JSON.stringify({ module: module, op: op, args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(failureText(e));
    }
    return post("/bridge/module", text);
  }

  function invoke(cmd, args) {
    var value = args === undefined ? {} : args;
    var text;
    try {
      text = JSON.stringify(value);
    } catch (e) {
      return Promise.reject(failureText(e));
    }
    // The arguments' text goes into the request as it is, so a large document is serialised
    // once. What JSON cannot carry (a function, a symbol) reaches the dispatcher as null.
    var body = '{"cmd":' + JSON.stringify(String(cmd)) + ',"args":' + (typeof text === "string" ? text : "null") + "}";
    return post("/bridge/invoke", body);
  }

)JS";

// Closes the function that kScript opens, so it must be appended last. defineProperty with only a
// value makes the property read-only and not configurable: page code can't replace the bridge, and
// a second definition would throw. The hasOwnProperty test at the top of kScript returns before
// that when the script runs twice in one page.
constexpr std::string_view kScriptTail = R"JS(
  var bridge = vedidedBridge(invoke, events.listen, call);
  Object.defineProperty(window, "__VEDIDED__", { value: bridge });
})();
)JS";

// Matches "<head" in any letter case and then requires a delimiter, so "<HEAD>" and "<head
// lang=..." match but "<header>" does not. `i` must not exceed page.size(), because the unsigned
// subtraction below would wrap around.
bool head_tag_at(std::string_view page, size_t i) {
  static constexpr std::string_view kHead = "<head";
  if (page.size() - i < kHead.size()) return false;
  for (size_t k = 0; k < kHead.size(); ++k) {
    // The cast matters: tolower is undefined for negative values, which bytes of UTF-8 text become
    // where char is signed.
    if (std::tolower(static_cast<unsigned char>(page[i + k])) != kHead[k]) return false;
  }
  // A page that ends right after "<head" yields '\0' here, which is no delimiter, so a cut-off tag
  // is not taken for a head.
  char next = i + kHead.size() < page.size() ? page[i + kHead.size()] : '\0';
  return next == '>' || next == ' ' || next == '\t' || next == '\n' || next == '\r';
}

}  // namespace

// The token is pasted unescaped into a JavaScript string literal, which works because hex digits
// hold no quote, backslash or "<". Any other alphabet would need escaping here, and also for the
// surrounding script element.
std::string bridge_script(std::string_view token) {
  std::string script(kScript);
  script.append(host::kBridgeObjectScript);
  script.append(kScriptTail);
  static constexpr std::string_view kPlaceholder = "@TOKEN@";
  // Replaces the first match only, which is the TOKEN variable near the top of kScript; the rest
  // of the script reads that variable. If the placeholder were removed from kScript, find would
  // give npos and replace would throw std::out_of_range.
  script.replace(script.find(kPlaceholder), kPlaceholder.size(), token);
  return script;
}

// Puts the script where the parser meets it before any script inside the head, since page code
// expects the bridge to exist when it starts. In "<html><head><title>" the head tag starts at 6
// and its '>' is at 11, so the script goes in at 12.
std::string inject_bridge(std::string_view page, std::string_view token) {
  std::string tag = "<script>" + bridge_script(token) + "</script>";
  // Stays 0, the very start of the page, both when no head tag is found and when the one found is
  // never closed by '>'.
  size_t at = 0;
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '<' && head_tag_at(page, i)) {
      size_t close = page.find('>', i);
      if (close != std::string_view::npos) at = close + 1;
      // Only the first head tag counts; a later "<head>", say inside a script's string, must not
      // move the insertion point.
      break;
    }
  }
  std::string out;
  out.reserve(page.size() + tag.size());
  out.append(page.substr(0, at));
  out += tag;
  out.append(page.substr(at));
  return out;
}

}  // namespace vedided::testhost
