/*
 * Reads and checks JSON request bodies and writes JSON answers. A POST goes through readObject,
 * then wronglyTyped, then carriesPrivateKey. The functions share no state, so worker threads may
 * call them at the same time.
 */
#include "http_json.h"

#include <algorithm>
#include <cctype>

namespace devpanel {

void sendJson(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

std::optional<Json> readObject(const httplib::Request& request, httplib::Response& response,
                               const std::string& message) {
  // With exceptions off, malformed text yields a discarded value, which is tested next.
  Json body = Json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) {
    sendJson(response, 400, Json{{"ok", false}, {"error", "bad_request"}, {"message", message}});
    return std::nullopt;
  }
  return body;
}

// Searches arrays and objects recursively, ignoring case: "PrivateKey" matches anywhere in a name,
// "privkey" only as the whole name.
bool carriesPrivateKey(const Json& value) {
  if (value.is_array()) {
    for (const Json& element : value) {
      if (carriesPrivateKey(element)) return true;
    }
  }
  if (!value.is_object()) return false;
  for (auto it = value.begin(); it != value.end(); ++it) {
    std::string name = it.key();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (name.find("private") != std::string::npos || name == "privkey") return true;
    if (carriesPrivateKey(it.value())) return true;
  }
  return false;
}

// Unknown members must be texts too, and null counts as wrong: {"mobile": null} gives "mobile".
std::string wronglyTyped(const Json& body) {
  for (auto it = body.begin(); it != body.end(); ++it) {
    const bool isText = it.value().is_string();
    if (it.key() == "validate_only" ? !it.value().is_boolean() : !isText) return it.key();
  }
  return {};
}

const char* httpErrorCode(int status) {
  switch (status) {
    case 400:
      return "bad_request";
    case 413:
      return "payload_too_large";
    case 404:
      return "not_found";
    case 405:
      return "method_not_allowed";
    default:
      // For example, 503 becomes "server_error" and 418 "bad_request".
      return status >= 500 ? "server_error" : "bad_request";
  }
}

// The last form is how an IPv6 socket reports an IPv4 loopback client.
bool fromLoopback(const httplib::Request& request) {
  return request.remote_addr == "127.0.0.1" || request.remote_addr == "::1" ||
         request.remote_addr == "::ffff:127.0.0.1";
}

}  // namespace devpanel
