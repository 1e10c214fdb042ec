#pragma once

#include <QString>
#include <optional>

#include "platform/protected_folders.h"

namespace tarvolo {

// What the program says, and then ends, when it runs as administrator from
// a folder that others than administrators can change: it loads its
// libraries, plugins and QML from beside itself, so anyone who can add a
// file there could run code as administrator. Nothing when it may go on:
// not elevated (what it loads runs with the user's own rights), or the
// program and its folder are administrators' alone.
std::optional<QString> installFolderRefusal(bool elevated, const ProtectedFolders& folders,
                                            const QString& programPath);

}  // namespace tarvolo
