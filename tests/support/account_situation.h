#pragma once

#include "state/screen_models.h"

// The screen's models are held by a test as the composition root holds
// them (state/screen_models.h): a test puts a model in a situation by
// writing its fields, as the model's owner would, and hands each subsystem
// under test its own model, as the root wires it.
