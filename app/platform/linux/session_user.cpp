#include "platform/linux/session_user.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QLoggingCategory>
#include <cerrno>
#include <vector>

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcSession, "tarvolo.session")

std::optional<SessionUser> accountOf(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return std::nullopt;
  return SessionUser{found->pw_uid, found->pw_gid, QString::fromLocal8Bit(found->pw_name),
                     QString::fromLocal8Bit(found->pw_dir)};
}

std::optional<uid_t> userNumber(const QString& text) {
  if (text.isEmpty() || text.size() > 10) return std::nullopt;
  for (const QChar c : text)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  bool ok = false;
  const qulonglong number = text.toULongLong(&ok);
  if (!ok || number == 0 || number >= 0xffffffffULL) return std::nullopt;
  return static_cast<uid_t>(number);
}

// A plain text to hand on: no line breaks or control characters.
bool plainValue(const QString& value) {
  for (const QChar c : value)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
  return !value.isEmpty();
}

}  // namespace

std::optional<SessionUser> sessionUser(const Environment& environment, uid_t effectiveUser) {
  if (effectiveUser != 0) return accountOf(effectiveUser);
  for (const char* name : {"PKEXEC_UID", "SUDO_UID"}) {
    const std::optional<QString> value = environment.variable(QLatin1String(name));
    if (!value) continue;
    const std::optional<uid_t> uid = userNumber(*value);
    if (!uid) return std::nullopt;  // named, but not a user other than root
    return accountOf(*uid);
  }
  return std::nullopt;
}

bool startAsSessionUser(const SessionUser& user, const Environment& environment,
                        const QString& program, const QStringList& arguments) {
  if (user.uid == 0) return false;
  // Everything the child needs is made before the fork: after it only
  // async-signal-safe calls.
  std::vector<QByteArray> argumentBytes{QFile::encodeName(program)};
  for (const QString& argument : arguments) argumentBytes.push_back(argument.toUtf8());
  std::vector<QByteArray> environmentBytes{
      "HOME=" + QFile::encodeName(user.home), "USER=" + user.name.toUtf8(),
      "LOGNAME=" + user.name.toUtf8(), "PATH=/usr/local/bin:/usr/bin:/bin"};
  for (const char* name :
       {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "LANG"}) {
    const std::optional<QString> value = environment.variable(QLatin1String(name));
    if (value && plainValue(*value))
      environmentBytes.push_back(QByteArray(name) + '=' + value->toUtf8());
  }
  std::vector<char*> argv;
  for (QByteArray& bytes : argumentBytes) argv.push_back(bytes.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (QByteArray& bytes : environmentBytes) envp.push_back(bytes.data());
  envp.push_back(nullptr);
  const QByteArray name = user.name.toLocal8Bit();
  const QByteArray home = QFile::encodeName(user.home);
  // The user's supplementary groups, asked for before the fork.
  std::vector<gid_t> groups(64);
  int groupCount = static_cast<int>(groups.size());
  if (::getgrouplist(name.constData(), user.gid, groups.data(), &groupCount) < 0) {
    groups.resize(static_cast<size_t>(groupCount));
    if (::getgrouplist(name.constData(), user.gid, groups.data(), &groupCount) < 0) return false;
  }
  groups.resize(static_cast<size_t>(groupCount));

  // The grandchild reports through this pipe why it did not run the
  // program; the pipe closes unread on a successful exec.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  const pid_t middle = ::fork();
  if (middle < 0) {
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (middle == 0) {
    ::setsid();
    const pid_t child = ::fork();
    if (child != 0) ::_exit(child < 0 ? 1 : 0);
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    int failure = 0;
    if (::geteuid() == 0 && (::setgroups(groups.size(), groups.data()) != 0 ||
                             ::setresgid(user.gid, user.gid, user.gid) != 0 ||
                             ::setresuid(user.uid, user.uid, user.uid) != 0))
      failure = errno ? errno : EPERM;
    else if (::getuid() != user.uid || ::geteuid() != user.uid || ::setuid(0) == 0)
      failure = EPERM;  // never as another user, never able to return to root
    else {
      if (::chdir(home.constData()) != 0 && ::chdir("/") != 0) failure = errno;
      if (failure == 0) ::execve(argv[0], argv.data(), envp.data());
      failure = errno;
    }
    [[maybe_unused]] const ssize_t written = ::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int failure = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
}

QCoro::Task<bool> SessionUserPages::open(QUrl url) {
  if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
    co_return false;
  const std::optional<SessionUser> user = sessionUser(m_environment, ::geteuid());
  if (!user || user->uid == 0) {
    qCWarning(lcSession) << "a page was not opened: the session's user is not known, and the"
                            " opener never runs as root";
    co_return false;
  }
  co_return startAsSessionUser(*user, m_environment, m_opener,
                               {QString::fromLatin1(url.toEncoded())});
}

}  // namespace tarvolo
