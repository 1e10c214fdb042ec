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
// "public_key", "exit_ip", "subnet", "interface", "dns"}; with "interface" every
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

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api_routes.h"
#include "certificates.h"
#include "http_json.h"
#include "panel_state.h"
#include "test_routes.h"

namespace {

using devpanel::Json;

constexpr size_t kMaxBody = 64 * 1024;

struct Options {
  std::string listen = "127.0.0.1:8443";
  std::string state = "devpanel-state";
  std::vector<std::string> names;  // the listening address first
  std::string serversFile;
  std::string metaFile;
  std::string address;
  int port = 0;
};

// The command line, or nothing after saying what is wrong with it.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--meta" && i + 1 < argc) {
      options.metaFile = argv[++i];
    } else if (arg == "--servers" && i + 1 < argc) {
      options.serversFile = argv[++i];
    } else if (arg == "--listen" && i + 1 < argc) {
      options.listen = argv[++i];
    } else if (arg == "--name" && i + 1 < argc) {
      options.names.push_back(argv[++i]);
    } else if (arg == "--state" && i + 1 < argc) {
      options.state = argv[++i];
    } else {
      std::cerr
          << "usage: tarvolo-devpanel [--listen ADDRESS:PORT] [--name HOST]... [--state FOLDER]"
             " [--servers FILE] [--meta FILE]\n";
      return std::nullopt;
    }
  }
  const auto colon = options.listen.rfind(':');
  if (colon == std::string::npos) {
    std::cerr << "--listen needs ADDRESS:PORT\n";
    return std::nullopt;
  }
  options.address = options.listen.substr(0, colon);
  if (options.address.size() > 2 && options.address.front() == '[')
    options.address = options.address.substr(1, options.address.size() - 2);
  options.port = std::atoi(options.listen.substr(colon + 1).c_str());
  options.names.insert(options.names.begin(), options.address);
  return options;
}

Json defaultMeta() {
  return Json{{"notice", {{"enabled", false}}},
              {"update", {{"latest_version", TARVOLO_VERSION}, {"force", false}}},
              {"downloads_url", "/tarvolo/apps"},
              {"trial_allowed", true}};
}

// The WireGuard servers of `file`, or the built-in ones without a file.
std::optional<std::vector<devpanel::WireGuardServer>> loadServers(const std::string& file) {
  if (file.empty()) return devpanel::defaultServers();
  std::ifstream in(file);
  const Json list = Json::parse(in, nullptr, false);
  if (list.is_discarded() || !list.is_array()) {
    std::cerr << file << ": not a JSON array\n";
    return std::nullopt;
  }
  std::vector<devpanel::WireGuardServer> servers;
  for (const Json& entry : list) {
    servers.push_back({entry.value("id", ""), entry.value("name", ""), entry.value("endpoint", ""),
                       entry.value("public_key", ""), entry.value("exit_ip", ""),
                       entry.value("subnet", ""), entry.value("interface", ""),
                       entry.value("dns", "1.1.1.1")});
  }
  return servers;
}

// The metadata's "app" object of `file`, or the default one without a file.
std::optional<Json> loadMeta(const std::string& file) {
  if (file.empty()) return defaultMeta();
  std::ifstream in(file);
  Json meta = Json::parse(in, nullptr, false);
  if (meta.is_discarded() || !meta.is_object()) {
    std::cerr << file << ": not a JSON object\n";
    return std::nullopt;
  }
  return meta;
}

// Whatever goes wrong is answered in JSON, never by a crash.
void answerErrorsInJson(httplib::Server& server) {
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) {
      devpanel::sendJson(response, response.status,
                         Json{{"ok", false},
                              {"error", devpanel::httpErrorCode(response.status)},
                              {"message", "HTTP " + std::to_string(response.status)}});
    }
  });
  server.set_exception_handler(
      [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        devpanel::sendJson(
            response, 500,
            Json{{"ok", false}, {"error", "server_error"}, {"message", "internal error"}});
      });
}

httplib::SSLServer* running = nullptr;

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parseOptions(argc, argv);
  if (!options) return 2;

  mkdir(options->state.c_str(), 0700);
  devpanel::CertificateFiles files;
  try {
    files = devpanel::makeCertificates(options->state, options->names);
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

  std::optional<std::vector<devpanel::WireGuardServer>> servers = loadServers(options->serversFile);
  if (!servers) return 2;
  std::optional<Json> meta = loadMeta(options->metaFile);
  if (!meta) return 2;
  devpanel::PanelState panel(std::move(*servers), std::move(*meta));
  devpanel::addApiRoutes(server, panel);
  devpanel::addTestRoutes(server, panel);
  answerErrorsInJson(server);

  const std::string& address = options->address;
  int bound = options->port;
  if (options->port == 0) {
    bound = server.bind_to_any_port(address.c_str());
  } else if (!server.bind_to_port(address.c_str(), options->port)) {
    bound = -1;
  }
  if (bound <= 0) {
    std::cerr << "cannot listen on " << options->listen << ": " << std::strerror(errno) << "\n";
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
