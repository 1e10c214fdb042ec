#pragma once

#include "state/home_page_state.h"
#include "state/metadata_model.h"

namespace tarvolo {

// The one writer of the metadata's model (state/metadata_model.h). Each
// change is made without a screen update: the caller shows it in its own.
class MetadataModelWriter {
 public:
  explicit MetadataModelWriter(HomePageState& state) : m_model(state.metadataModel()) {}

  MetadataModel& model() { return m_model; }

 private:
  MetadataModel& m_model;
};

}  // namespace tarvolo
