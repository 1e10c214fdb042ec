#pragma once
// The development and measurement aids of a build with the window driver
// (tests, the demo, the benchmarks; never a Windows release). In a build
// without the driver each call does nothing and the program is as shipped.
#include <QQuickView>
#include <memory>

#include "platform/platform_facilities.h"
#include "platform/url_launcher.h"

namespace tarvolo {
class Application;
}

namespace tarvolo::host {

class Development {
 public:
  // Installs the hooks that watch `view` (dev_hooks.h); `desktopUrls` opens
  // pages for real.
  Development(QQuickView& view, UrlLauncher& desktopUrls);
  ~Development();
  Development(const Development&) = delete;
  Development& operator=(const Development&) = delete;

  // Where the program opens pages: recorded for the driver on their way.
  UrlLauncher& urls();

  // Measurement switches: TARVOLO_NETWORK_NOTICES=off (the network is
  // followed at the watch period alone), TARVOLO_QUALITY_PROBES=off (no
  // quality readout). The user's shell is recorded for the driver (the
  // files shown); TARVOLO_DESKTOP_FOLDER puts a test's folder in the
  // Desktop's place and shows nothing for real.
  void adjust(PlatformChoices& choices) const;
  void adjust(PlatformFacilities& facilities) const;

  // Starts the window driver when TARVOLO_DRIVER_PORT is set. False (with
  // the reason on standard error) when it is set to no port or the port
  // cannot be taken: the program then ends.
  bool start(Application& app);

 private:
  struct Parts;
  std::unique_ptr<Parts> m_parts;
  UrlLauncher& m_desktopUrls;
};

}  // namespace tarvolo::host
