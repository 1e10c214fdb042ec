#pragma once

#include "state/home_page_state.h"

namespace tarvolo {

// The one writer of the quality readout (HomePageState::LinkReadout),
// which the quality prober (connection/quality_prober) measures.
class LinkReadoutWriter {
 public:
  explicit LinkReadoutWriter(HomePageState& state) : m_state(state) {}

  // Shows `readout` (while the screen is attached); one equal to the one
  // shown announces nothing.
  void show(const HomePageState::LinkReadout& readout) { m_state.showLink(readout); }

 private:
  HomePageState& m_state;
};

}  // namespace tarvolo
