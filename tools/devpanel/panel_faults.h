#pragma once

#include <httplib.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace devpanel {

using Json = nlohmann::ordered_json;

// A fault a test asks for on one path: a delay before the normal answer, or
// an answer of its own kind.
struct Fault {
  int delayMs = 0;
  // "", "json", "empty", "html", "array", "server_fault", "drop", "bytes",
  // "stall" (a piece of `size` bytes, then nothing), "redirect" (to `location`)
  std::string kind;
  int status = 200;
  Json body;  // for "json"
  std::string contentType = "application/json";
  long long size = 0;    // for "bytes" and "stall"
  std::string location;  // for "redirect"
};

// A request as the panel saw it, for tests.
struct SeenRequest {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Faults by path and the last request of every path; shared by the server's
// worker threads.
class PanelFaults {
 public:
  void set(const std::string& path, Fault fault);
  void clear();
  std::optional<Fault> forPath(const std::string& path) const;
  void record(const httplib::Request& request);
  std::optional<SeenRequest> lastRequest(const std::string& path) const;

  // Answers with the fault when it is one of its own kinds; true when it did.
  static bool answer(const Fault& fault, httplib::Response& response);

 private:
  mutable std::mutex m_mutex;
  std::map<std::string, Fault> m_faults;
  std::map<std::string, SeenRequest> m_seen;
};

Fault faultFromJson(const Json& request);

}  // namespace devpanel
