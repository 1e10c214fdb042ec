#pragma once
// The window appears with its first drawn frame, never empty: it is shown
// fully transparent and made opaque when the first frame has been swapped.
#include <coroutine>
#include <vector>

class QQuickWindow;

namespace tarvolo::host {

// Whether the window has shown its first frame, and a wait for it: work
// that the first frame must not wait for starts after it.
class FirstFrame {
 public:
  FirstFrame() = default;
  FirstFrame(const FirstFrame&) = delete;
  FirstFrame& operator=(const FirstFrame&) = delete;

  bool shown() const { return m_shown; }
  // Marks the frame shown and resumes, in order, whatever waits for it.
  void markShown();

  // co_await: resumes once the first frame has been shown (at once after).
  // What still waits when this ends is never resumed.
  auto wait() {
    struct Awaiter {
      FirstFrame& frame;
      bool await_ready() const noexcept { return frame.m_shown; }
      void await_suspend(std::coroutine_handle<> waiting) { frame.m_waiting.push_back(waiting); }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this};
  }

 private:
  bool m_shown = false;
  std::vector<std::coroutine_handle<>> m_waiting;
};

// The longest wait for the first frame before what waits for it goes on
// all the same, in milliseconds.
inline constexpr int kLongestFrameWait = 2000;

// Shows `window` at its first frame; marks `frame` (when given) then, or
// after kLongestFrameWait when no frame comes.
void showAtFirstFrame(QQuickWindow& window, FirstFrame* frame = nullptr);

}  // namespace tarvolo::host
