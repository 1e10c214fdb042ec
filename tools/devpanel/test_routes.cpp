/*
 * Registers the endpoints through which tests steer the panel and look at what it saw. Each route
 * is wrapped by testOnly, directly or through withObject, so the loopback check comes before its
 * handler. The handlers work on the one PanelState, captured by reference, so it must outlive the
 * server's use of these routes. Metadata and windows are changed under metaMutex, while faults
 * have their own lock and unavailable is atomic.
 */
#include "test_routes.h"

#include <functional>
#include <string>

#include "http_json.h"

namespace devpanel {
namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
using BodyHandler = std::function<void(const httplib::Request&, const Json&, httplib::Response&)>;

// A test endpoint: loopback only.
Handler testOnly(Handler handler) {
  // The handler is captured by value because the returned function lives on in the server after
  // this call has ended.
  return [handler](const httplib::Request& request, httplib::Response& response) {
    if (!fromLoopback(request)) {
      sendJson(response, 403, Json{{"ok", false}, {"error", "forbidden"}});
      return;
    }
    handler(request, response);
  };
}

// A test endpoint that takes a JSON object.
Handler withObject(BodyHandler handler) {
  // Wrapping in testOnly puts the loopback check first: a caller from elsewhere gets 403 whether
  // or not its body would parse. The handler runs only when readObject yields a body.
  return testOnly([handler](const httplib::Request& request, httplib::Response& response) {
    if (const std::optional<Json> body = readObject(request, response, "a JSON object is needed"))
      handler(request, *body, response);
  });
}

const Json kDone = Json{{"ok", true}};

}  // namespace

void addTestRoutes(httplib::Server& server, PanelState& panel) {
  server.Post("/__test/meta", withObject([&panel](const httplib::Request&, const Json& body,
                                                  httplib::Response& response) {
                // The posted object replaces the whole metadata rather than being merged into it.
                // currentMeta copies under the same mutex, so it returns either the old document
                // or the new one, never a mix.
                std::lock_guard lock(panel.metaMutex);
                panel.meta = body;
                sendJson(response, 200, kDone);
              }));
  server.Post(
      "/__test/fault",
      withObject([&panel](const httplib::Request&, const Json& body, httplib::Response& response) {
        if (!body.contains("path") || !body["path"].is_string()) {
          sendJson(response, 400,
                   Json{{"ok", false}, {"error", "bad_request"}, {"message", "path is needed"}});
          return;
        }
        // faultFromJson throws when a field has the wrong type, such as "kind": 5. That happens
        // before set is entered, so the 400 leaves any earlier fault on the path in place.
        try {
          panel.faults.set(body["path"].get<std::string>(), faultFromJson(body));
        } catch (const Json::exception& error) {
          sendJson(response, 400,
                   Json{{"ok", false}, {"error", "bad_request"}, {"message", error.what()}});
          return;
        }
        sendJson(response, 200, kDone);
      }));
  server.Post("/__test/reset",
              testOnly([&panel](const httplib::Request&, httplib::Response& response) {
                // clear drops the recorded requests as well as the faults. It releases its own
                // mutex before metaMutex is taken below, so the two are never held together here.
                panel.faults.clear();
                panel.unavailable = false;
                std::lock_guard lock(panel.metaMutex);
                panel.meta = panel.initialMeta;
                sendJson(response, 200, kDone);
              }));
  server.Get("/__test/sms",
             testOnly([&panel](const httplib::Request& request, httplib::Response& response) {
               const auto code = panel.accounts.lastCode(request.get_param_value("mobile"));
               if (!code) return sendJson(response, 404, Json{{"ok", false}, {"error", "no_code"}});
               sendJson(response, 200, Json{{"ok", true}, {"code", *code}});
             }));
  server.Post("/__test/account", withObject([&panel](const httplib::Request&, const Json& body,
                                                     httplib::Response& response) {
                const auto plan = planFromName(body.value("plan", std::string()));
                // Both fields are checked before setPlan, so a refused request changes no account.
                // A missing plan is looked up as the empty name.
                if (!plan || !body.contains("mobile") || !body["mobile"].is_string()) {
                  return sendJson(response, 400, Json{{"ok", false}, {"error", "bad_request"}});
                }
                panel.accounts.setPlan(body["mobile"].get<std::string>(), *plan);
                sendJson(response, 200, kDone);
              }));
  server.Post("/__test/windows", withObject([&panel](const httplib::Request&, const Json& body,
                                                     httplib::Response& response) {
                // One lock covers both fields, so a reader holding metaMutex sees a matching pair.
                // Posting {"windows": null} gives present with a null value, while {} gives not
                // present, also with null.
                std::lock_guard lock(panel.metaMutex);
                panel.windowsPresent = body.contains("windows");
                panel.windows = panel.windowsPresent ? body["windows"] : Json();
                sendJson(response, 200, kDone);
              }));
  server.Post("/__test/unavailable", withObject([&panel](const httplib::Request&, const Json& body,
                                                         httplib::Response& response) {
                // Only a JSON true turns this on. A missing "on", or {"on": 1}, turns it off and
                // is still answered with 200.
                panel.unavailable =
                    body.contains("on") && body["on"].is_boolean() && body["on"].get<bool>();
                sendJson(response, 200, kDone);
              }));
  server.Get("/__test/record",
             testOnly([&panel](const httplib::Request& request, httplib::Response& response) {
               // The "ok" field is added to this local value just for the reply, overwriting one
               // of that name if the record has it.
               Json record = panel.accounts.record(request.get_param_value("mobile"));
               record["ok"] = true;
               sendJson(response, 200, record);
             }));
  server.Post("/__test/end-sessions",
              testOnly([&panel](const httplib::Request&, httplib::Response& response) {
                panel.accounts.endSessions();
                sendJson(response, 200, kDone);
              }));
  server.Get(
      "/__test/last",
      testOnly([&panel](const httplib::Request& request, httplib::Response& response) {
        // The result is a copy, so the reply is built without holding the faults' mutex.
        const auto seen = panel.faults.lastRequest(request.get_param_value("path"));
        if (!seen) {
          sendJson(response, 404, Json{{"ok", false}, {"error", "not_seen"}});
          return;
        }
        Json headers = Json::array();
        // Each header becomes a two-element array such as ["Accept","text/html"], so names that
        // occur twice are both kept, which an object keyed by name would not do.
        for (const auto& [name, value] : seen->headers) headers.push_back({name, value});
        sendJson(response, 200, Json{{"ok", true}, {"headers", headers}, {"body", seen->body}});
      }));
}

}  // namespace devpanel
