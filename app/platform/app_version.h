#pragma once

#include <QString>

namespace tarvolo {

// The version of this program, as the build names it (the project version in
// CMakeLists.txt): sent to the panel, shown in the header and in the user
// agent of downloads.
QString programVersion();

}  // namespace tarvolo
