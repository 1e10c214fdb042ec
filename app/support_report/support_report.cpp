/*
 * Carries one request for a report through to a file on disk and a message in the snack. start()
 * launches write() detached; write() awaits the snapshot and the secrets, has the text formatted
 * and masked, picks a folder, tries file names until one is written or there is no point in going
 * on, and asks the shell to show the file. m_writing lets one report run at a time, and once past
 * that check each way out of write() goes through show().
 */
#include "support_report/support_report.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include "platform/coro/start_detached.h"
#include "platform/failure.h"
#include "platform/flag_guards.h"
#include "support_report/report_text.h"

namespace tarvolo {
namespace {

Q_LOGGING_CATEGORY(lcReport, "tarvolo.support")

const QString kSavedTitle = QStringLiteral("گزارش عیب‌یابی ذخیره شد");
const QString kNotSavedTitle = QStringLiteral("گزارش عیب‌یابی ذخیره نشد");

// Names tried when one is taken (two reports in the same second).
constexpr int kNamesTried = 10;

QString placeName(SupportReport::Place place) {
  return place == SupportReport::Place::Desktop ? QStringLiteral("دسکتاپ")
                                                : QStringLiteral("پوشه اسناد");
}

bool isFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

}  // namespace

// The name stops at whole seconds, so two reports within one second get the same name and write()
// has to tell them apart. The time has no colons, which Windows does not allow in file names.
QString SupportReport::fileName(WallTime time) {
  const qint64 ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return QStringLiteral("tarvolo-report-%1.txt")
      .arg(QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
}

StatusPair SupportReport::savedPair(Place place, const QString& name) {
  return {kSavedTitle, (place == Place::Desktop ? QStringLiteral("روی دسکتاپ: ")
                                                : QStringLiteral("در پوشه اسناد: ")) +
                           name};
}

StatusPair SupportReport::failedPair(ReportFile::Outcome outcome, Place place) {
  switch (outcome) {
    case ReportFile::Outcome::NoFolder:
      return {kNotSavedTitle, QStringLiteral("پوشه دسکتاپ یا اسناد پیدا نشد.")};
    case ReportFile::Outcome::ReadOnly:
      return {kNotSavedTitle, QStringLiteral("اجازه نوشتن در %1 نیست.").arg(placeName(place))};
    case ReportFile::Outcome::Full:
      return {kNotSavedTitle, QStringLiteral("جای خالی %1 کافی نیست.").arg(placeName(place))};
    // These share the general text below, which names no folder, so it also fits a failure that
    // came before a folder was chosen.
    case ReportFile::Outcome::Written:
    case ReportFile::Outcome::Failed:
      break;
  }
  return {kNotSavedTitle, QStringLiteral("نوشتن فایل گزارش ناموفق بود؛ دوباره تلاش کنید.")};
}

void SupportReport::start() {
  if (m_writing) return;
  startDetachedDroppingFailure(write(), "the support report");
}

void SupportReport::show(const StatusPair& pair) {
  // An outcome of the user's own action: the snack tells it, and the status
  // card keeps its pair (a failure's above all, which the report is about).
  m_deps.state.snack(pair.title + QStringLiteral(" — ") + pair.text);
}

QCoro::Task<void> SupportReport::write() {
  if (m_writing) co_return;
  // Declared outside the try, the guard lives in the coroutine's frame across both awaits and
  // through the catch block, until the body ends.
  const RaisedFlag writing(m_writing);
  Place place = Place::Desktop;
  try {
    const ReportSnapshot snapshot = co_await m_deps.gatherer.gather();
    const KnownSecrets known = co_await m_deps.gatherer.secrets();
    const QByteArray content = report_text::format(snapshot, maskFor(known)).toUtf8();

    const std::shared_ptr<DesktopShell> shell = m_deps.shell ? m_deps.shell() : nullptr;
    QString folder = shell ? shell->desktopFolder() : QString();
    // Without a shell both folders stay empty, so the code falls through Documents to the NoFolder
    // message.
    if (!isFolder(folder)) {
      place = Place::Documents;
      folder = shell ? shell->documentsFolder() : QString();
    }
    if (!isFolder(folder)) {
      show(failedPair(ReportFile::Outcome::NoFolder, place));
      co_return;
    }
    const QString first = fileName(snapshot.madeAt);
    QString name = first;
    ReportFile::Outcome outcome = ReportFile::Outcome::Failed;
    // Another name is tried only when the write failed and a file stands at that path, which is
    // taken to mean the name is in use; a full disk or a read-only folder would refuse the next
    // name as well. Each new name is built from the first, so suffixes do not pile up: ten tries
    // cover the plain name and then "-1" to "-9".
    for (int tried = 1; tried <= kNamesTried; ++tried) {
      outcome = ReportFile::write(folder, name, content, m_deps.writeStep);
      if (outcome != ReportFile::Outcome::Failed || !QFileInfo::exists(QDir(folder).filePath(name)))
        break;
      name = QString(first).replace(QStringLiteral(".txt"), QStringLiteral("-%1.txt").arg(tried));
    }
    if (outcome != ReportFile::Outcome::Written) {
      qCWarning(lcReport) << "the report could not be written in" << folder << "outcome"
                          << static_cast<int>(outcome);
      show(failedPair(outcome, place));
      co_return;
    }
    // Set only after a successful write, so a later report that fails leaves the earlier path in
    // place.
    m_lastPath = QDir::toNativeSeparators(QDir(folder).filePath(name));
    qCInfo(lcReport) << "report written," << content.size() << "bytes";
    show(savedPair(place, name));
    // The shell cannot be null here, since without one no folder is found and the coroutine has
    // already returned. A refusal to show the file is only logged: the report is written and the
    // snack has said where.
    if (!shell->revealFile(m_lastPath)) qCInfo(lcReport) << "the shell could not show the report";
  } catch (...) {
    qCWarning(lcReport) << "the report failed:" << failureText(std::current_exception());
    show(failedPair(ReportFile::Outcome::Failed, place));
  }
}

}  // namespace tarvolo
