#pragma once
// A file kept as it is: held open for reading, sharing reading only, so no
// one can write, rename or delete it while the handle is open, and a
// program started from it runs what was checked.
#include <windows.h>

#include <string>

namespace tarvolo::win32 {

// The handle that holds the file; INVALID_HANDLE_VALUE when it cannot be
// held (missing, a link, or already open for writing or deleting).
HANDLE holdFileUnchanged(const std::wstring& path);

}  // namespace tarvolo::win32
