// The development panel: a real HTTPS server for the panel API the client
// speaks, with a certificate authority of its own made at start, and a test
// endpoint (loopback only) to set the metadata and to ask for faults.
//
//   tarvolo-devpanel [--listen ADDRESS:PORT] [--name HOST]... [--state FOLDER] [--servers FILE]
//                    [--meta FILE]
//
// --meta FILE: the "app" object of the metadata answer (notice, update,
// links, trial flag); it can also be changed through "/__test/meta".
// FILE: a JSON array of WireGuard servers, each {"id", "name", "endpoint",
// "public_key", "exit_ip", "subnet", "interface"}; with "interface" every
// client key becomes a peer of that interface (the panel then runs where
// the interface is). SMS codes go to standard error and to the test
// endpoint "/__test/sms?mobile=…".
//
// Test endpoints (loopback only): "/__test/meta", "/__test/fault",
// "/__test/reset", "/__test/sms", "/__test/account" (a plan for a number),
// "/__test/windows" (the bypass policy), "/__test/end-sessions",
// "/__test/unavailable" ({"on": true}: every API answer is
// "server_unavailable"), "/__test/record?mobile=…" (the public key the
// account's client last sent and each request's member names, never their
// values), "/__test/last?path=…".
//
// A request body whose member is named like a private key is refused
// ("private_key_sent"); a member of the wrong type is a 400 "bad_request".
//
// Prints "panel: https://ADDRESS:PORT" and "ca: PATH" once it listens.
#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accounts.h"
#include "certificates.h"
#include "panel_faults.h"

namespace {

using devpanel::Json;

constexpr size_t kMaxBody = 64 * 1024;

Json defaultMeta() {
  return Json{{"notice", {{"enabled", false}}},
              {"update", {{"latest_version", TARVOLO_VERSION}, {"force", false}}},
              {"downloads_url", "/tarvolo/apps"},
              {"trial_allowed", true}};
}

void sendJson(httplib::Response& response, int status, const Json& body) {
  response.status = status;
  response.set_content(body.dump(), "application/json; charset=utf-8");
}

// True when a member anywhere in `value` is named like a private key: a
// client must never send one.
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

// The first member of a request body whose type is not the one the API
// takes: texts, and "validate_only" a boolean. Empty when all are right.
std::string wronglyTyped(const Json& body) {
  for (auto it = body.begin(); it != body.end(); ++it) {
    const bool isText = it.value().is_string();
    if (it.key() == "validate_only" ? !it.value().is_boolean() : !isText) return it.key();
  }
  return {};
}

// The error code of an HTTP status the server answers by itself.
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
      return status >= 500 ? "server_error" : "bad_request";
  }
}

bool fromLoopback(const httplib::Request& request) {
  return request.remote_addr == "127.0.0.1" || request.remote_addr == "::1" ||
         request.remote_addr == "::ffff:127.0.0.1";
}

httplib::SSLServer* running = nullptr;

}  // namespace

int main(int argc, char** argv) {
  std::string listen = "127.0.0.1:8443";
  std::string state = "devpanel-state";
  std::vector<std::string> names;
  std::string serversFile;
  std::string metaFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--meta" && i + 1 < argc) {
      metaFile = argv[++i];
    } else if (arg == "--servers" && i + 1 < argc) {
      serversFile = argv[++i];
    } else if (arg == "--listen" && i + 1 < argc) {
      listen = argv[++i];
    } else if (arg == "--name" && i + 1 < argc) {
      names.push_back(argv[++i]);
    } else if (arg == "--state" && i + 1 < argc) {
      state = argv[++i];
    } else {
      std::cerr
          << "usage: tarvolo-devpanel [--listen ADDRESS:PORT] [--name HOST]... [--state FOLDER]"
             " [--servers FILE] [--meta FILE]\n";
      return 2;
    }
  }
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos) {
    std::cerr << "--listen needs ADDRESS:PORT\n";
    return 2;
  }
  std::string address = listen.substr(0, colon);
  if (address.size() > 2 && address.front() == '[') address = address.substr(1, address.size() - 2);
  const int port = std::atoi(listen.substr(colon + 1).c_str());
  names.insert(names.begin(), address);

  mkdir(state.c_str(), 0700);
  devpanel::CertificateFiles files;
  try {
    files = devpanel::makeCertificates(state, names);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }

  httplib::SSLServer server(files.certificate.c_str(), files.key.c_str());
  if (!server.is_valid()) {
    std::cerr << "the TLS server could not be set up\n";
    return 1;
  }
  server.set_payload_max_length(kMaxBody);
  std::vector<devpanel::WireGuardServer> servers = devpanel::defaultServers();
  if (!serversFile.empty()) {
    std::ifstream in(serversFile);
    const Json list = Json::parse(in, nullptr, false);
    if (list.is_discarded() || !list.is_array()) {
      std::cerr << serversFile << ": not a JSON array\n";
      return 2;
    }
    servers.clear();
    for (const Json& entry : list) {
      servers.push_back({entry.value("id", ""), entry.value("name", ""),
                         entry.value("endpoint", ""), entry.value("public_key", ""),
                         entry.value("exit_ip", ""), entry.value("subnet", ""),
                         entry.value("interface", "")});
    }
  }
  devpanel::Accounts accounts(servers);
  Json windows = Json{{"bypass_rules", Json::array({".ir"})}};
  bool windowsPresent = true;
  devpanel::PanelFaults faults;
  Json meta = defaultMeta();
  if (!metaFile.empty()) {
    std::ifstream in(metaFile);
    meta = Json::parse(in, nullptr, false);
    if (meta.is_discarded() || !meta.is_object()) {
      std::cerr << metaFile << ": not a JSON object\n";
      return 2;
    }
  }
  const Json initialMeta = meta;
  std::mutex metaMutex;
  // Set through the test endpoint: every API request is answered as by a
  // panel whose back end is down.
  std::atomic<bool> unavailable = false;

  // Every panel request is recorded and answered with a fault when one is set.
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  auto api = [&faults, &unavailable](Handler handler) {
    return [&faults, &unavailable, handler](const httplib::Request& request,
                                            httplib::Response& response) {
      faults.record(request);
      if (auto fault = faults.forPath(request.path);
          fault && devpanel::PanelFaults::answer(*fault, response)) {
        return;
      }
      if (unavailable) {
        sendJson(response, 503,
                 Json{{"ok", false},
                      {"error", "server_unavailable"},
                      {"message", "سرور موقتاً در دسترس نیست."}});
        return;
      }
      handler(request, response);
    };
  };

  server.Get("/api/app-meta", api([&](const httplib::Request&, httplib::Response& response) {
               std::lock_guard lock(metaMutex);
               sendJson(response, 200, Json{{"ok", true}, {"app", meta}});
             }));

  auto bearer = [](const httplib::Request& request) {
    const std::string header = request.get_header_value("Authorization");
    return header.rfind("Bearer ", 0) == 0 ? header.substr(7) : std::string();
  };
  auto jsonBody = [](const httplib::Request& request, httplib::Response& response, Json& out) {
    out = Json::parse(request.body, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
      sendJson(response, 400,
               Json{{"ok", false}, {"error", "bad_request"}, {"message", "درخواست نامعتبر است."}});
      return false;
    }
    return true;
  };
  auto currentMeta = [&] {
    std::lock_guard lock(metaMutex);
    return meta;
  };
  auto post = [&](const char* path,
                  std::function<Json(const httplib::Request&, const Json&)> handler) {
    server.Post(path,
                api([&, handler](const httplib::Request& request, httplib::Response& response) {
                  Json body;
                  if (!jsonBody(request, response, body)) return;
                  if (const std::string member = wronglyTyped(body); !member.empty()) {
                    sendJson(response, 400,
                             Json{{"ok", false},
                                  {"error", "bad_request"},
                                  {"message", "\"" + member + "\" has the wrong type"}});
                    return;
                  }
                  if (carriesPrivateKey(body)) {
                    sendJson(response, 400,
                             Json{{"ok", false},
                                  {"error", "private_key_sent"},
                                  {"message", "کلید خصوصی هرگز نباید ارسال شود."}});
                    return;
                  }
                  sendJson(response, 200, handler(request, body));
                }));
  };
  post("/api/app-auth-start",
       [&](const httplib::Request&, const Json& body) { return accounts.authStart(body); });
  post("/api/app-auth-verify",
       [&](const httplib::Request&, const Json& body) { return accounts.authVerify(body); });
  post("/api/app-set-pin", [&](const httplib::Request&, const Json& body) {
    return accounts.setPin(body, currentMeta());
  });
  post("/api/app-login", [&](const httplib::Request&, const Json& body) {
    return accounts.login(body, currentMeta());
  });
  post("/api/app-activate-trial", [&](const httplib::Request& request, const Json& body) {
    return accounts.activateTrial(bearer(request), body);
  });
  post("/api/wireguard-config", [&](const httplib::Request& request, const Json& body) {
    std::lock_guard lock(metaMutex);
    return accounts.wireguardConfig(bearer(request), body, meta, windows, windowsPresent);
  });

  // The installer download, answered only by the faults a test sets.
  server.Get(R"(/windows-client/.*)", api([](const httplib::Request&, httplib::Response& response) {
               sendJson(response, 404, Json{{"ok", false}, {"error", "not_found"}});
             }));

  // The site's pages the client opens in the browser.
  server.Get("/tarvolo/app-buy", [](const httplib::Request& request, httplib::Response& response) {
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

  // The test endpoint answers loopback only.
  auto testOnly = [](const httplib::Request& request, httplib::Response& response) {
    if (fromLoopback(request)) return true;
    sendJson(response, 403, Json{{"ok", false}, {"error", "forbidden"}});
    return false;
  };
  auto readBody = [](const httplib::Request& request, httplib::Response& response, Json& out) {
    out = Json::parse(request.body, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
      sendJson(
          response, 400,
          Json{{"ok", false}, {"error", "bad_request"}, {"message", "a JSON object is needed"}});
      return false;
    }
    return true;
  };
  server.Post("/__test/meta", [&](const httplib::Request& request, httplib::Response& response) {
    Json body;
    if (!testOnly(request, response) || !readBody(request, response, body)) return;
    std::lock_guard lock(metaMutex);
    meta = body;
    sendJson(response, 200, Json{{"ok", true}});
  });
  server.Post("/__test/fault", [&](const httplib::Request& request, httplib::Response& response) {
    Json body;
    if (!testOnly(request, response) || !readBody(request, response, body)) return;
    if (!body.contains("path") || !body["path"].is_string()) {
      sendJson(response, 400,
               Json{{"ok", false}, {"error", "bad_request"}, {"message", "path is needed"}});
      return;
    }
    try {
      faults.set(body["path"].get<std::string>(), devpanel::faultFromJson(body));
    } catch (const Json::exception& error) {
      sendJson(response, 400,
               Json{{"ok", false}, {"error", "bad_request"}, {"message", error.what()}});
      return;
    }
    sendJson(response, 200, Json{{"ok", true}});
  });
  server.Post("/__test/reset", [&](const httplib::Request& request, httplib::Response& response) {
    if (!testOnly(request, response)) return;
    faults.clear();
    unavailable = false;
    std::lock_guard lock(metaMutex);
    meta = initialMeta;
    sendJson(response, 200, Json{{"ok", true}});
  });
  server.Get("/__test/sms", [&](const httplib::Request& request, httplib::Response& response) {
    if (!testOnly(request, response)) return;
    const auto code = accounts.lastCode(request.get_param_value("mobile"));
    if (!code) return sendJson(response, 404, Json{{"ok", false}, {"error", "no_code"}});
    sendJson(response, 200, Json{{"ok", true}, {"code", *code}});
  });
  server.Post("/__test/account", [&](const httplib::Request& request, httplib::Response& response) {
    Json body;
    if (!testOnly(request, response) || !readBody(request, response, body)) return;
    const auto plan = devpanel::planFromName(body.value("plan", std::string()));
    if (!plan || !body.contains("mobile") || !body["mobile"].is_string()) {
      return sendJson(response, 400, Json{{"ok", false}, {"error", "bad_request"}});
    }
    accounts.setPlan(body["mobile"].get<std::string>(), *plan);
    sendJson(response, 200, Json{{"ok", true}});
  });
  server.Post("/__test/windows", [&](const httplib::Request& request, httplib::Response& response) {
    Json body;
    if (!testOnly(request, response) || !readBody(request, response, body)) return;
    std::lock_guard lock(metaMutex);
    windowsPresent = body.contains("windows");
    windows = windowsPresent ? body["windows"] : Json();
    sendJson(response, 200, Json{{"ok", true}});
  });
  server.Post(
      "/__test/unavailable", [&](const httplib::Request& request, httplib::Response& response) {
        Json body;
        if (!testOnly(request, response) || !readBody(request, response, body)) return;
        unavailable = body.contains("on") && body["on"].is_boolean() && body["on"].get<bool>();
        sendJson(response, 200, Json{{"ok", true}});
      });
  server.Get("/__test/record", [&](const httplib::Request& request, httplib::Response& response) {
    if (!testOnly(request, response)) return;
    Json record = accounts.record(request.get_param_value("mobile"));
    record["ok"] = true;
    sendJson(response, 200, record);
  });
  server.Post("/__test/end-sessions",
              [&](const httplib::Request& request, httplib::Response& response) {
                if (!testOnly(request, response)) return;
                accounts.endSessions();
                sendJson(response, 200, Json{{"ok", true}});
              });
  server.Get("/__test/last", [&](const httplib::Request& request, httplib::Response& response) {
    if (!testOnly(request, response)) return;
    const auto seen = faults.lastRequest(request.get_param_value("path"));
    if (!seen) {
      sendJson(response, 404, Json{{"ok", false}, {"error", "not_seen"}});
      return;
    }
    Json headers = Json::array();
    for (const auto& [name, value] : seen->headers) headers.push_back({name, value});
    sendJson(response, 200, Json{{"ok", true}, {"headers", headers}, {"body", seen->body}});
  });

  // Anything else of the API: a JSON answer, never a crash.
  Handler unknown = [](const httplib::Request&, httplib::Response& response) {
    sendJson(response, 404,
             Json{{"ok", false}, {"error", "not_found"}, {"message", "no such endpoint"}});
  };
  server.Get(R"(/api/.*)", api(unknown));
  server.Post(R"(/api/.*)", api(unknown));
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      sendJson(response, response.status,
               Json{{"ok", false},
                    {"error", httpErrorCode(response.status)},
                    {"message", "HTTP " + std::to_string(response.status)}});
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        sendJson(response, 500,
                 Json{{"ok", false}, {"error", "server_error"}, {"message", "internal error"}});
      });

  int bound = port;
  if (port == 0) {
    bound = server.bind_to_any_port(address.c_str());
  } else if (!server.bind_to_port(address.c_str(), port)) {
    bound = -1;
  }
  if (bound <= 0) {
    std::cerr << "cannot listen on " << listen << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  const bool v6 = address.find(':') != std::string::npos;
  std::cout << "panel: https://" << (v6 ? "[" + address + "]" : address) << ":" << bound << "\n"
            << "ca: " << files.authority << std::endl;

  running = &server;
  std::signal(SIGTERM, [](int) {
    if (running) running->stop();
  });
  std::signal(SIGINT, [](int) {
    if (running) running->stop();
  });
  server.listen_after_bind();
  return 0;
}
