#pragma once
// Whether only administrators can change a program this one runs as
// administrator, judged by what Windows enforces (each entry's owner and
// access list), never by where the path seems to lie: a prefix can be
// reached through a junction, and a folder under Program Files can be
// made writable by anyone. Plain Win32, no Qt.
#include <windows.h>

#include <string>

namespace tarvolo::win32 {

// True for the SIDs that may change what runs as administrator: the
// Administrators group, SYSTEM and TrustedInstaller.
bool isAdministrativeSid(PSID sid);

// True when the security descriptor gives rights that change an entry only
// to administrative SIDs: its owner is one, and no allowing entry of the
// access list (inherit-only ones aside) gives anyone else DELETE,
// WRITE_DAC, WRITE_OWNER or GENERIC_ALL; nor, for the file itself
// (`folder` false), writing or appending (GENERIC_WRITE included); nor, for
// a folder above it (`folder` true), deleting its entries
// (FILE_DELETE_CHILD). Creating a new entry in a folder changes nothing
// already named, so that right does not count. A missing access list
// allows everyone: false.
bool onlyAdministratorsMayChange(PSECURITY_DESCRIPTOR descriptor, bool folder);

// The same for the folder a program loads its code from (its libraries,
// plugins and QML beside it): besides the rights above, no one else may
// add a file or folder to it (FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY,
// GENERIC_WRITE), which would plant code the program then loads.
bool onlyAdministratorsMayAddTo(PSECURITY_DESCRIPTOR descriptor);

// The install folder's check: a plain absolute path without links, each
// folder above it as for a program, the folder itself by
// `onlyAdministratorsMayAddTo`, and each entry directly in it no reparse
// point and judged as a program (a file) or by `onlyAdministratorsMayAddTo`
// (a folder: plugins, QML).
bool onlyAdministratorsCanAddToFolder(const std::wstring& folder);

// The check for a whole path: absolute on a drive ("C:\..."), without ".."
// or "." parts; no part of it from the drive's root down (the file
// included) is a link, a junction or any other reparse point; and the file
// and every folder above it pass `onlyAdministratorsMayChange`. False for
// anything that does not exist or cannot be read.
bool onlyAdministratorsCanChangePath(const std::wstring& path);

// True when no part of the path, from the drive's root down, is a reparse
// point (link, junction, mount point), and every part exists. The first
// half of the check above, on its own.
bool noReparsePointOnPath(const std::wstring& path);

// False under wine, which keeps no owner or access list of a file: every
// file there is its one user's, with full control, whatever was set. Wine
// is told by its ntdll's own export, which Windows' ntdll (a known DLL,
// always the system's) never has.
bool accessListsKept();

}  // namespace tarvolo::win32
