#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// The local store's file: a JSON object {"format": 1, "values": {...}}
// whose values keep their JSON types.
namespace tarvolo::store_file {

using Json = nlohmann::ordered_json;

// The values of a store file, or nothing (with the reason) when the bytes
// are not a store file.
std::optional<Json> parse(const QByteArray& content, QString* problem = nullptr);
QByteArray format(const Json& values);

}  // namespace tarvolo::store_file
