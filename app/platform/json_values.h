#pragma once

#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// Values from the panel, read tolerantly: a missing member or JSON null is
// absent, a value becomes text by its plain text form, a boolean counts only
// when it is the JSON value true.
namespace tarvolo::json_values {

using Json = nlohmann::ordered_json;

// The plain text form of a value: text as it is, anything else as JSON.
QString plainText(const Json& value);
// The member, or nothing when it is missing or null; `object` may be any value.
const Json* member(const Json& object, const char* name);
// The plain text form of the member: text as it is, a number in decimal,
// true/false; nothing when absent.
std::optional<QString> text(const Json& object, const char* name);
bool isTrue(const Json& object, const char* name);
// The member as an object: an empty object when absent; throws Failure when
// it is present with another type.
Json objectMember(const Json& object, const char* name);
// The plain text forms of an array's elements, trimmed, without the empty
// ones; nothing for any other value.
QStringList textList(const Json& array);

}  // namespace tarvolo::json_values
