#pragma once

namespace tarvolo {

// How one attempt with one configuration ended, in the connect and in the
// recovery; for the connect's attempts as a whole, the best of them.
enum class Attempt {
  kConnected,    // its tunnel showed a handshake and is the connection now
  kNoHandshake,  // its tunnel came up but showed no handshake
  kFailed,       // its tunnel did not start, or a step around the start failed
  kEnded,        // a disconnect (or the screen's end) ended the run quietly
};

// True when the run of attempts ends with this one: nothing more is tried.
constexpr bool endsTheAttempts(Attempt outcome) {
  return outcome == Attempt::kConnected || outcome == Attempt::kEnded;
}

}  // namespace tarvolo
