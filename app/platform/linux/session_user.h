#pragma once
// The Linux twin of the desktop's own shell starting a program as the user:
// the program runs as root, so whatever it starts for the person at the
// screen (the opener of a page or a folder) runs as the session's user,
// with that user's groups and an environment of that user's, never as root.
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/environment.h"
#include "platform/url_launcher.h"

namespace tarvolo {

struct SessionUser {
  uid_t uid = 0;
  gid_t gid = 0;
  QString name;
  QString home;
};

// The user whose session started this program: itself when it does not run
// as root (`effectiveUser`); as root, the user that the elevating program
// names (PKEXEC_UID, else SUDO_UID), when that is a number of an existing
// account other than root. Nothing when no such user can be told.
std::optional<SessionUser> sessionUser(const Environment& environment, uid_t effectiveUser);

// Starts `program` with `arguments` detached, as `user` (its groups, its
// user and group numbers, real and effective, so it cannot return to root),
// in the user's home folder, with an environment of the user's own (HOME,
// USER, LOGNAME, a system PATH, and the session's display and bus as
// `environment` names them), standard streams on /dev/null. True when the
// program was started; false, with nothing running, when the rights could
// not be dropped or the program could not be run.
bool startAsSessionUser(const SessionUser& user, const Environment& environment,
                        const QString& program, const QStringList& arguments);

// Pages opened by the desktop's opener (xdg-open) as the session's user;
// refused, and logged, when that user cannot be told.
class SessionUserPages final : public UrlLauncher {
 public:
  explicit SessionUserPages(const Environment& environment,
                            QString opener = QStringLiteral("/usr/bin/xdg-open"))
      : m_environment(environment), m_opener(std::move(opener)) {}
  QCoro::Task<bool> open(QUrl url) override;

 private:
  const Environment& m_environment;
  QString m_opener;
};

}  // namespace tarvolo
