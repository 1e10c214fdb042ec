// Windows: the system's own data protection, folder rights, IP Helper
// network tables and echo, process handles, the user's own desktop and the
// process token.
#include "platform/platform_facilities.h"

#include "platform/windows/dpapi_secret_protector.h"
#include "platform/windows/icmp_helper_pinger.h"
#include "platform/windows/ip_helper_physical_network.h"
#include "platform/windows/power_broadcast_wake_notices.h"
#include "platform/windows/process_elevation.h"
#include "platform/windows/windows_desktop_shell.h"
#include "platform/windows/windows_process_handles.h"
#include "platform/windows/windows_protected_folders.h"

namespace tarvolo {

PlatformFacilities makePlatformFacilities(const Environment& environment,
                                          const PlatformChoices& choices) {
  PlatformFacilities made;
  Q_UNUSED(environment);  // Windows' folders come from the system itself
  made.protectedFolders = std::make_unique<WindowsProtectedFolders>();
  made.secrets = std::make_shared<DpapiSecretProtector>();
  made.physicalNetwork = std::make_shared<IpHelperPhysicalNetwork>(choices.networkNotices);
  made.echoPinger = std::make_shared<IcmpHelperPinger>();
  made.processHandles = std::make_shared<WindowsProcessHandles>();
  made.wakeNotices = std::make_shared<PowerBroadcastWakeNotices>();
  made.desktopShell = std::make_shared<WindowsDesktopShell>();
  made.pages = std::make_shared<WindowsUserPages>();
  made.isElevated = [] { return win32::processIsElevated(); };
  return made;
}

}  // namespace tarvolo
