#pragma once

#include <QString>

namespace tarvolo {

// The signed-in user's own desktop: the folders a person finds files in,
// and showing one file there. The program may run as administrator; what
// this opens runs as the user, never with the program's rights.
class DesktopShell {
 public:
  virtual ~DesktopShell() = default;
  // The user's Desktop folder, native separators, no separator at its end;
  // empty when the system names none or it does not exist. Never throws.
  virtual QString desktopFolder() const = 0;
  // The user's Documents folder, the same way. Never throws.
  virtual QString documentsFolder() const = 0;
  // Opens the folder that holds `path` with that file selected (where the
  // platform can select; otherwise just the folder), in the user's own
  // shell, and returns without waiting for it, nor for the shell's answer.
  // False when it could not be handed over (a path that may not be shown,
  // no file there), and then nothing was started; a shell that fails later
  // starts nothing and says nothing. Never throws.
  virtual bool revealFile(const QString& path) = 0;
  // The system's name, version and edition for a person to read, for
  // example "Windows 10 Pro 22H2 (build 19045.3803, x64)". Never throws.
  virtual QString systemDescription() const = 0;
};

}  // namespace tarvolo
