// A build without the window driver: the program as shipped.
#include "development.h"

namespace tarvolo::host {

struct Development::Parts {};

Development::Development(QQuickView&, UrlLauncher& desktopUrls) : m_desktopUrls(desktopUrls) {}

Development::~Development() = default;

UrlLauncher& Development::urls() { return m_desktopUrls; }

void Development::adjust(PlatformChoices&) const {}

void Development::adjust(PlatformFacilities&) const {}

bool Development::start(Application&) { return true; }

}  // namespace tarvolo::host
