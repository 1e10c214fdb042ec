#include "platform/windows/data_protection.h"

// clang-format off
#include <windows.h>  // before the headers of its parts
#include <dpapi.h>
// clang-format on

namespace tarvolo::win32 {
namespace {

DATA_BLOB blobOf(std::string_view bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()),
                   reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Takes the output blob's bytes and frees it as the API asks.
std::string taken(DATA_BLOB& out) {
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return bytes;
}

}  // namespace

std::optional<std::string> protectForUser(std::string_view plain) {
  DATA_BLOB in = blobOf(plain);
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, L"Tarvolo", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out))
    return std::nullopt;
  return taken(out);
}

std::optional<std::string> unprotectForUser(std::string_view protectedBytes) {
  if (protectedBytes.empty()) return std::nullopt;
  DATA_BLOB in = blobOf(protectedBytes);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
    return std::nullopt;
  return taken(out);
}

}  // namespace tarvolo::win32
