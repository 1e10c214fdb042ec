#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "platform/desktop_shell.h"
#include "platform/echo_pinger.h"
#include "platform/environment.h"
#include "platform/physical_network.h"
#include "platform/process_handles.h"
#include "platform/protected_folders.h"
#include "platform/secret_protector.h"
#include "platform/url_launcher.h"
#include "platform/wake_notices.h"

namespace tarvolo {

// What the machine gives the application that differs by platform. Each
// platform's folder makes the whole set in one place (platform/windows,
// platform/linux); the build picks the folder by the target's system.
struct PlatformFacilities {
  std::unique_ptr<ProtectedFolders> protectedFolders;
  std::shared_ptr<SecretProtector> secrets;
  std::shared_ptr<PhysicalNetwork> physicalNetwork;
  std::shared_ptr<EchoPinger> echoPinger;
  std::shared_ptr<ProcessHandles> processHandles;
  // Wakes from sleep; null where the platform tells of none.
  std::shared_ptr<WakeNotices> wakeNotices;
  // The user's own folders and shell (a support report is saved and shown
  // there). Null until the platform makes one.
  std::shared_ptr<DesktopShell> desktopShell;
  // Web pages, opened in the user's browser as the user (never with this
  // program's rights). Null until the platform makes one.
  std::shared_ptr<UrlLauncher> pages;
  // Administrator rights, as the process itself has them (no child process).
  std::function<bool()> isElevated;
};

struct PlatformChoices {
  // The program's per-user data folder (where the store lives).
  QString dataFolder;
  // False: the physical network gives no change notices, so a connection
  // follows a change of network at the watch period alone (measurements).
  bool networkNotices = true;
};

// Makes the platform's facilities; `environment` outlives them.
PlatformFacilities makePlatformFacilities(const Environment& environment,
                                          const PlatformChoices& choices);

}  // namespace tarvolo
