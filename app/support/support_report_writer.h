#pragma once

#include "state/home_page_state.h"
#include "state/status_line.h"

namespace tarvolo {

// The support report's voice on the status line: where the report was
// saved, or why it was not. Its posts are news; the connection's next
// post takes the line back.
class SupportReportWriter {
 public:
  explicit SupportReportWriter(HomePageState& state) : m_state(state) {}

  void showStatus(const StatusPair& pair) {
    m_state.statusLine().post(StatusLine::Source::Report, StatusLine::Post::News, pair,
                              m_state.connection().phase());
  }

 private:
  HomePageState& m_state;
};

}  // namespace tarvolo
