#pragma once
// Shows a file in Explorer, selected, started by the user's own shell: the
// desktop's Explorer process, found through the shell's window list, runs
// "explorer.exe /select,..." for us. This program runs as administrator; an
// Explorer started by it would run as administrator too, so there is no
// other way: when the desktop's shell cannot be reached (no shell, another
// session, a service), nothing is started. Plain Win32 and COM, no Qt.
#include <string>
#include <string_view>

namespace tarvolo::win32 {

// A path that may be handed to Explorer as it stands: absolute (a drive's,
// "C:\...", or a share's, "\\server\share\..."; not a device path "\\?\"),
// backslashes only, without a quote or a control character.
bool isRevealablePath(std::wstring_view path);

// Has the desktop's shell start Explorer with `path` selected, and returns
// without waiting for it. False, starting nothing, when the path is not
// revealable, is not an existing file, or any step through the shell fails.
// Initialises COM on the calling thread (apartment-threaded) for the call.
bool revealInUserShell(const std::wstring& path);

}  // namespace tarvolo::win32
