#pragma once

#include <memory>

namespace tarvolo {

// Owns a socket or server of Qt's and, when done, cuts its connections,
// closes it and leaves its deletion to the event loop (its signals may be
// on their way).
template <typename T>
struct CloseLater {
  void operator()(T* object) const {
    if (!object) return;
    object->disconnect();
    object->close();
    object->deleteLater();
  }
};
template <typename T>
using ClosedLater = std::unique_ptr<T, CloseLater<T>>;

}  // namespace tarvolo
