/*
 * Binds the panel's HTTP paths to the account store and the metadata. An API request first passes
 * the wrapper made by api, which records it and may answer in the handler's place; a POST then has
 * its body parsed and checked before an account method sees it, and what that method returns
 * becomes the answer. The handlers hold one PanelState by reference and run on the server's worker
 * threads, so it must live as long as the server does. httplib takes the first pattern that
 * matches, so the order of registration matters.
 */
#include "api_routes.h"

#include <functional>
#include <string>

#include "http_json.h"

namespace devpanel {
namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
using BodyHandler = std::function<Json(const httplib::Request&, const Json&)>;

// Records the request, then answers with the fault set for its path, as a
// panel whose back end is down, or through `handler`.
Handler api(PanelState& panel, Handler handler) {
  // The handler is captured by value because this lambda is stored in the server and runs long
  // after api has returned.
  return [&panel, handler](const httplib::Request& request, httplib::Response& response) {
    // Recording comes before the fault and the body checks, so a request that is refused or
    // answered with a fault is still on record.
    panel.faults.record(request);
    // A fault wins over the unavailable state. When answer gives false, the request goes on as if
    // no fault were set.
    if (auto fault = panel.faults.forPath(request.path);
        fault && PanelFaults::answer(*fault, response)) {
      return;
    }
    if (panel.unavailable) {
      sendJson(response, 503,
               Json{{"ok", false},
                    {"error", "server_unavailable"},
                    {"message", "سرور موقتاً در دسترس نیست."}});
      return;
    }
    handler(request, response);
  };
}

// A POST of the API: a JSON object whose members have the API's types and
// none of which is named like a private key.
void post(httplib::Server& server, PanelState& panel, const char* path, BodyHandler handler) {
  server.Post(
      path, api(panel, [handler](const httplib::Request& request, httplib::Response& response) {
        // On failure readObject has already filled in the 400, so returning is enough.
        const std::optional<Json> body = readObject(request, response, "درخواست نامعتبر است.");
        if (!body) return;
        // Types are checked before names: {"private_key": 5} is answered with "bad_request",
        // {"private_key": "x"} with "private_key_sent".
        if (const std::string member = wronglyTyped(*body); !member.empty()) {
          sendJson(response, 400,
                   Json{{"ok", false},
                        {"error", "bad_request"},
                        {"message", "\"" + member + "\" has the wrong type"}});
          return;
        }
        if (carriesPrivateKey(*body)) {
          sendJson(response, 400,
                   Json{{"ok", false},
                        {"error", "private_key_sent"},
                        {"message", "کلید خصوصی هرگز نباید ارسال شود."}});
          return;
        }
        // The handler has no access to the response, so a refusal by an account method also leaves
        // with status 200 and is told by its JSON alone.
        sendJson(response, 200, handler(request, *body));
      }));
}

// Gives the token after the prefix, "abc" for "Bearer abc". A missing header or another scheme
// gives an empty string, which is passed on to the account method; the prefix is matched
// case-sensitively.
std::string bearer(const httplib::Request& request) {
  const std::string header = request.get_header_value("Authorization");
  return header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
}

}  // namespace

void addApiRoutes(httplib::Server& server, PanelState& panel) {
  server.Get("/api/app-meta",
             api(panel, [&panel](const httplib::Request&, httplib::Response& response) {
               sendJson(response, 200, Json{{"ok", true}, {"app", panel.currentMeta()}});
             }));
  post(server, panel, "/api/app-auth-start", [&panel](const httplib::Request&, const Json& body) {
    return panel.accounts.authStart(body);
  });
  post(server, panel, "/api/app-auth-verify", [&panel](const httplib::Request&, const Json& body) {
    return panel.accounts.authVerify(body);
  });
  post(server, panel, "/api/app-set-pin", [&panel](const httplib::Request&, const Json& body) {
    return panel.accounts.setPin(body, panel.currentMeta());
  });
  post(server, panel, "/api/app-login", [&panel](const httplib::Request&, const Json& body) {
    return panel.accounts.login(body, panel.currentMeta());
  });
  post(server, panel, "/api/app-activate-trial",
       [&panel](const httplib::Request& request, const Json& body) {
         return panel.accounts.activateTrial(bearer(request), body);
       });
  post(server, panel, "/api/wireguard-config",
       [&panel](const httplib::Request& request, const Json& body) {
         // The metadata and the windows policy are handed over straight from the shared state, so
         // the lock is held until the answer is built; a test changing them meanwhile could
         // otherwise mix old and new values.
         std::lock_guard lock(panel.metaMutex);
         return panel.accounts.wireguardConfig(bearer(request), body, panel.meta, panel.windows,
                                               panel.windowsPresent);
       });

  // The installer download, answered only by the faults a test sets.
  server.Get(R"(/windows-client/.*)",
             api(panel, [](const httplib::Request&, httplib::Response& response) {
               sendJson(response, 404, Json{{"ok", false}, {"error", "not_found"}});
             }));

  // The site's pages the client opens in the browser.
  server.Get("/tarvolo/app-buy", [](const httplib::Request& request, httplib::Response& response) {
    // Only the presence of a token picks the text. The site's pages bypass api, so they are
    // neither recorded nor touched by faults or the unavailable state.
    const bool signedIn = !request.get_param_value("token").empty();
    response.set_content(
        std::string(
            "<!doctype html><meta charset=utf-8><title>Tarvolo</title><h1>خرید اشتراک</h1><p>") +
            (signedIn ? "حساب شما شناخته شد." : "ابتدا وارد شوید.") + "</p>",
        "text/html; charset=utf-8");
  });
  server.Get("/tarvolo/apps", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        "<!doctype html><meta charset=utf-8><title>Tarvolo</title><h1>دانلود Tarvolo</h1>"
        "<p>Tarvolo " TARVOLO_VERSION " for Windows</p>",
        "text/html; charset=utf-8");
  });

  // Anything else of the API: a JSON answer, never a crash.
  Handler unknown = [](const httplib::Request&, httplib::Response& response) {
    sendJson(response, 404,
             Json{{"ok", false}, {"error", "not_found"}, {"message", "no such endpoint"}});
  };
  // These catch-alls must stay last, or they would swallow the routes above. A known path with the
  // wrong method, such as GET on /api/app-login, ends here too and gets 404.
  server.Get(R"(/api/.*)", api(panel, unknown));
  server.Post(R"(/api/.*)", api(panel, unknown));
}

}  // namespace devpanel
