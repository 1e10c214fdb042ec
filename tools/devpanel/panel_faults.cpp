/*
 * Holds the faults tests plant on panel paths and the latest request recorded for each path, and
 * turns a fault into an HTTP reply. faultFromJson builds a Fault from JSON, set stores it under a
 * path, forPath hands back a copy, and answer writes it to the response. One mutex guards both
 * maps; answer and faultFromJson use only their arguments and take no lock.
 */
#include "panel_faults.h"

#include <chrono>
#include <thread>

namespace devpanel {

void PanelFaults::set(const std::string& path, Fault fault) {
  std::lock_guard lock(m_mutex);
  m_faults[path] = std::move(fault);
}

void PanelFaults::clear() {
  std::lock_guard lock(m_mutex);
  m_faults.clear();
  m_seen.clear();
}

// Returns a copy, so the caller can keep using the fault after the lock is released, even if clear
// empties the map meanwhile.
std::optional<Fault> PanelFaults::forPath(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  auto it = m_faults.find(path);
  if (it == m_faults.end()) return std::nullopt;
  return it->second;
}

void PanelFaults::record(const httplib::Request& request) {
  SeenRequest seen;
  for (const auto& [name, value] : request.headers) seen.headers.emplace_back(name, value);
  seen.body = request.body;
  // Locked only once the copy is built, so a large body doesn't hold up other threads. A later
  // request to the same path replaces the earlier one.
  std::lock_guard lock(m_mutex);
  m_seen[request.path] = std::move(seen);
}

std::optional<SeenRequest> PanelFaults::lastRequest(const std::string& path) const {
  std::lock_guard lock(m_mutex);
  auto it = m_seen.find(path);
  if (it == m_seen.end()) return std::nullopt;
  return it->second;
}

bool PanelFaults::answer(const Fault& fault, httplib::Response& response) {
  if (fault.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
  response.status = fault.status;
  if (fault.kind == "json") {
    response.set_content(fault.body.dump(), fault.contentType.c_str());
  } else if (fault.kind == "empty") {
    // Four bytes of white space: the body has a length but holds no JSON value.
    response.set_content("  \r\n", "application/json");
  } else if (fault.kind == "html") {
    response.set_content("<html><body><h1>502 Bad Gateway</h1></body></html>", "text/html");
  } else if (fault.kind == "array") {
    response.set_content(R"([{"ok":true}])", "application/json");
  } else if (fault.kind == "bytes") {
    // A download of exactly `size` bytes.
    response.set_content(std::string(size_t(fault.size), 'M'), "application/octet-stream");
  } else if (fault.kind == "stall") {
    // Promises `size` bytes, sends the first thousand, then nothing while
    // the client stays (30 s at most).
    response.set_content_provider(size_t(std::max<long long>(fault.size, 1001)),
                                  "application/octet-stream",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    // The promised length is at least 1001, so the first 1000
                                    // bytes never complete the body. With size 0, the second call
                                    // comes at offset 1000 and waits here.
                                    if (offset == 0)
                                      return sink.write(std::string(1000, 'M').data(), 1000);
                                    for (int i = 0; i < 300 && sink.is_writable(); ++i)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                    return false;
                                  });
  } else if (fault.kind == "redirect") {
    response.set_header("Location", fault.location);
    response.set_content("", "text/plain");
  } else if (fault.kind == "drop") {
    // Promises a body, sends a piece of it and closes the connection.
    response.set_content_provider(1000, "application/json",
                                  [](size_t, size_t, httplib::DataSink& sink) {
                                    sink.write("{\"ok\":", 6);
                                    return false;
                                  });
  } else if (fault.kind == "server_fault") {
    response.set_content(
        R"({"ok":false,"error":"db","message":"SQLSTATE[HY000] [2002] Connection refused\nStack trace:\n#0 {main}"})",
        "application/json");
  } else {
    return false;  // a delay only: the normal answer follows
  }
  return true;
}

Fault faultFromJson(const Json& request) {
  Fault fault;
  fault.delayMs = request.value("delay_ms", 0);
  fault.kind = request.value("kind", std::string());
  fault.status = request.value("status", 200);
  // The const operator[] needs the key to exist, hence the check. Without it body stays null and a
  // "json" fault sends the text null.
  if (request.contains("body")) fault.body = request["body"];
  fault.contentType = request.value("content_type", std::string("application/json"));
  // Caps the size at 64 MiB: a request for 100000000 becomes 67108864.
  fault.size = std::min<long long>(request.value("size", 0LL), 64LL * 1024 * 1024);
  fault.location = request.value("location", std::string());
  return fault;
}

}  // namespace devpanel
