#pragma once
// What the program does around the application that differs by platform;
// host/windows and host/linux each implement all of it, and the build picks
// the folder by the target's system.
#include <QString>
#include <memory>
#include <optional>

class QGuiApplication;
class QWindow;

namespace tarvolo::host {

// Before the application object exists (Windows: output reaches the
// console the program was started from).
void prepareProcess();

// Before the application object exists: the reason the program may not go
// on when it runs as administrator from a folder others can change
// (application/install_folder.h), else nothing.
std::optional<QString> installFolderRefusal();

// Once the application object exists, before any program is started
// (Linux: the Windows stand-ins first on PATH).
void prepareEnvironment();

// The platform's own look of the program's window, for as long as the
// returned object lives (Windows: the frame and a title bar that follows
// the app theme; nothing on Linux).
class WindowLook {
 public:
  virtual ~WindowLook() = default;
};
std::unique_ptr<WindowLook> applyWindowLook(QGuiApplication& application, QWindow& window);

// A failure that ends the program: standard error, and on Windows, where a
// program with a window has no console the user sees, a message box.
void reportFatal(const QString& text);

}  // namespace tarvolo::host
