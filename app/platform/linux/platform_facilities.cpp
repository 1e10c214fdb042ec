// Linux, the Windows client's test bed: the twins of the Windows
// facilities (a secret key file, folder modes, rtnetlink, ICMP sockets,
// process descriptors, the XDG user folders and opener) and the effective
// user as the twin of an elevated token.
#include "platform/platform_facilities.h"

#include <unistd.h>

#include "platform/linux/clock_jump_wake_notices.h"
#include "platform/linux/netlink_physical_network.h"
#include "platform/linux/pidfd_process_handles.h"
#include "platform/linux/posix_protected_folders.h"
#include "platform/linux/session_user.h"
#include "platform/linux/socket_echo_pinger.h"
#include "platform/linux/sodium_secret_protector.h"
#include "platform/linux/xdg_desktop_shell.h"

namespace tarvolo {
namespace {

// The file that names the machine's DNS servers, as the stand-ins read
// them: the test bed's resolver's upstream list when it gives one
// (WINSIM_RESOLVER), else /etc/resolv.conf.
QString resolverFile() {
  const QString resolver = qEnvironmentVariable("WINSIM_RESOLVER");
  return resolver.isEmpty() ? QStringLiteral("/etc/resolv.conf")
                            : resolver + QStringLiteral("/upstream");
}

}  // namespace

PlatformFacilities makePlatformFacilities(const Environment& environment,
                                          const PlatformChoices& choices) {
  PlatformFacilities made;
  made.protectedFolders = std::make_unique<PosixProtectedFolders>(environment);
  made.secrets =
      std::make_shared<SodiumSecretProtector>(choices.dataFolder + QStringLiteral("/secret.key"));
  made.physicalNetwork =
      std::make_shared<NetlinkPhysicalNetwork>(resolverFile(), choices.networkNotices);
  made.echoPinger = std::make_shared<SocketEchoPinger>();
  made.processHandles = std::make_shared<PidfdProcessHandles>();
  made.wakeNotices = std::make_shared<ClockJumpWakeNotices>();
  made.desktopShell = std::make_shared<XdgDesktopShell>(environment);
  made.pages = std::make_shared<SessionUserPages>(environment);
  made.isElevated = [] { return ::geteuid() == 0; };
  return made;
}

}  // namespace tarvolo
