/*
 * Rethrows the stored exception to recover its type. Failure is caught before its base
 * std::exception, keeping its QString unconverted.
 */
#include "platform/failure.h"

namespace tarvolo {

QString failureText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Failure& failure) {
    return failure.text();
  } catch (const std::exception& other) {
    return QString::fromUtf8(other.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace tarvolo
