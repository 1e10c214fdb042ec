#include "platform/json_values.h"

#include "platform/failure.h"

namespace tarvolo::json_values {

const Json* member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into `object`, so it is valid only while that lives unchanged.
  return &*it;
}

QString plainText(const Json& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  // Compact JSON; the replace handler puts U+FFFD for invalid UTF-8, where the default one would
  // throw.
  return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<QString> text(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (!value) return std::nullopt;
  return plainText(*value);
}

bool isTrue(const Json& object, const char* name) {
  const Json* value = member(object, name);
  return value && value->is_boolean() && value->get<bool>();
}

Json objectMember(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (!value) return Json::object();
  if (!value->is_object())
    throw Failure(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(name)));
  return *value;
}

QStringList textList(const Json& array) {
  QStringList texts;
  if (!array.is_array()) return texts;
  for (const Json& element : array) {
    const QString text = plainText(element).trimmed();
    if (!text.isEmpty()) texts << text;
  }
  return texts;
}

}  // namespace tarvolo::json_values
