#pragma once

#include <QStringList>

#include "platform/url_launcher.h"

namespace tarvolo::host {

// Notes every page the program asks to open, for the window driver, then
// hands it on: tests see what a user's browser would have been given.
class RecordedUrlLauncher final : public UrlLauncher {
 public:
  explicit RecordedUrlLauncher(UrlLauncher& next) : m_next(next) {}

  QCoro::Task<bool> open(QUrl url) override;
  // The pages asked for so far, oldest first, as given.
  const QStringList& pages() const { return m_pages; }

 private:
  UrlLauncher& m_next;
  QStringList m_pages;
};

}  // namespace tarvolo::host
