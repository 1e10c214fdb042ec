#pragma once

#include <functional>
#include <vector>

#include "panel/panel_api.h"
#include "platform/clock.h"
#include "platform/failure.h"

namespace tarvolo::testing {

// A panel that answers each request from a script and records it. The
// script may throw Failure, as the panel client does for a transport failure;
// it runs when the answer is due.
class ScriptedPanel final : public PanelApi {
 public:
  struct Request {
    QString path;
    Json body;
    QString bearer;
  };
  using Script = std::function<Json(const Request&)>;

  explicit ScriptedPanel(Script script = {}) : script(std::move(script)) {}

  QCoro::Task<Json> post(QString path, Json body, QString bearer) override {
    requests.push_back({path, body, bearer});
    if (slowClock) co_await slowClock->sleep(answerAfter);
    Json answer = script ? script(requests.back()) : Json::object();
    co_return answer;
  }

  Script script;
  std::vector<Request> requests;
  // When set, every answer comes `answerAfter` late on that clock.
  Clock* slowClock = nullptr;
  Milliseconds answerAfter{0};
};

}  // namespace tarvolo::testing
