#pragma once
// A folder the user controls, opened once and held, for an elevated
// program to make, replace, rename and delete files in without being led
// elsewhere: the folder is opened without following a link or junction in
// its place and refused when it is one; every entry is opened relative to
// the held handle, never following a reparse point, and refused when it is
// one (or a folder); files are made with FILE_CREATE only, and renamed and
// deleted through their own handles (FileRenameInfo with the held folder as
// RootDirectory, FileDispositionInfo), so what was checked is what changes.
#include <windows.h>

#include <memory>
#include <string>

namespace tarvolo::win32 {

enum class EntryProblem {
  None,
  Missing,   // no entry of that name
  Exists,    // an entry of that name is there already
  Link,      // a link, junction or other reparse point
  NotAFile,  // a folder or a device
  BadName,   // not one plain name in this folder
  Denied,    // no right to it, or a read-only disk
  Failed,    // anything else (rights, sharing, the disk)
};

// A handle closed when it goes.
struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

class HeldFolder {
 public:
  // Opens the folder at `path`. With `create`, a missing last folder is
  // made inside its parent (opened and held the same way). Null with the
  // reason when the folder (or its parent) is missing, is a link or
  // junction, or is not a folder.
  static std::unique_ptr<HeldFolder> open(const std::wstring& path, bool create,
                                          std::wstring* problem);

  HANDLE handle() const { return m_folder.get(); }

  // An existing plain file of this folder, opened with `access` (and
  // DELETE, so that it can be renamed or removed through the handle), read,
  // write and delete sharing allowed. Null with the problem otherwise.
  OwnedHandle openFile(const std::wstring& name, ACCESS_MASK access, EntryProblem* problem) const;

  // A new file of that name, open for writing; Exists when any entry
  // (file, folder, link) has that name. Never follows or replaces anything.
  OwnedHandle createFile(const std::wstring& name, EntryProblem* problem) const;

  // Gives the file behind `file` (a handle of this folder's, opened with
  // DELETE) the name `name` in this folder. With `replace`, an entry of
  // that name is replaced only when it is a plain file (checked through
  // its own handle); otherwise any entry there is a failure (Exists).
  EntryProblem renameFile(HANDLE file, const std::wstring& name, bool replace) const;

  // Deletes the file behind `file` (a handle opened with DELETE).
  static EntryProblem removeFile(HANDLE file);

  // Whether any entry of that name exists (a link counts, never followed).
  bool contains(const std::wstring& name) const;

  // Whether `path` names this very folder (by volume and file index).
  bool isFolder(const std::wstring& path) const;

  // True for a name that is one entry of a folder: not empty, no
  // separator, no stream, not "." or "..".
  static bool isPlainName(const std::wstring& name);

 private:
  explicit HeldFolder(OwnedHandle folder) : m_folder(std::move(folder)) {}
  OwnedHandle m_folder;
};

}  // namespace tarvolo::win32
