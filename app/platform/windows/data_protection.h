#pragma once
// Per-user data protection (DPAPI) without any user interface: what one
// user protects on one machine only that user there can read back.
#include <optional>
#include <string>
#include <string_view>

namespace tarvolo::win32 {

// The protected bytes, or nothing when Windows cannot protect now.
std::optional<std::string> protectForUser(std::string_view plain);
// The plain bytes, or nothing when the value was not protected for this
// user on this machine, or is damaged.
std::optional<std::string> unprotectForUser(std::string_view protectedBytes);

}  // namespace tarvolo::win32
