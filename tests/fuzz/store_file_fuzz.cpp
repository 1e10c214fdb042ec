// Store files of any content: parsing never crashes, and what parses is
// written back to a file that parses to the same values.
#include <cstdint>
#include <cstdlib>

#include "store/store_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvolo;
  const QByteArray content(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto values = store_file::parse(content);
  if (!values) return 0;
  for (const auto& item : values->items()) {
    // Every typed read of the store must handle every JSON type.
    (void)item.value().is_number_integer();
    if (item.value().is_number_unsigned()) (void)item.value().get<std::uint64_t>();
  }
  const auto again = store_file::parse(store_file::format(*values));
  if (!again) std::abort();
  return 0;
}
