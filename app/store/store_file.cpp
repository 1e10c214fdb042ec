/*
 * Converts between a store file's bytes and the values inside it, adding the outer object on
 * writing and stripping it on reading.
 */
#include "store/store_file.h"

namespace tarvolo::store_file {
namespace {
constexpr int kFormat = 1;
}

std::optional<Json> parse(const QByteArray& content, QString* problem) {
  Json parsed = Json::parse(content.constBegin(), content.constEnd(), nullptr, false);
  if (parsed.is_discarded()) {
    if (problem) *problem = QStringLiteral("not JSON");
    return std::nullopt;
  }
  // The contains check comes first, since operator[] on a missing key would insert a null.
  if (!parsed.is_object() || !parsed.contains("values") || !parsed["values"].is_object()) {
    if (problem) *problem = QStringLiteral("not a store file");
    return std::nullopt;
  }
  return std::move(parsed["values"]);
}

QByteArray format(const Json& values) {
  Json document = Json::object();
  document["format"] = kFormat;
  document["values"] = values;
  // Invalid UTF-8 is replaced here instead of making dump throw.
  const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  return QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace tarvolo::store_file
