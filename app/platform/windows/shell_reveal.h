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

// A web page's address that may be handed to the shell as it stands:
// "http://" or "https://" (any letter case) followed by a host, printable
// ASCII without spaces or quotes, shorter than 2,048 characters.
bool isOpenablePage(std::wstring_view url);

// Has the desktop's shell open the page `url` in the user's default
// browser, which so starts as the user, unelevated, with the user's own
// choice of browser: a browser this program started would run as
// administrator, and the user's registry classes (which any of their
// programs can write) would decide what runs. False, starting nothing,
// when the address is not openable or any step through the shell fails;
// there is no other way. Initialises COM like `revealInUserShell`.
bool openPageInUserShell(const std::wstring& url);

}  // namespace tarvolo::win32
