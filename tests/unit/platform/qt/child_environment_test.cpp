// What a child of the program sees of the environment: the program runs as
// administrator in the user's session, and the user sets its environment.
// A real child prints its own (Linux: env; Windows, under wine too:
// cmd.exe's "set").
#include "platform/child_environment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>

#include "platform/qt/qt_clock.h"
#include "platform/qt/qt_process_runner.h"
#include "qt_printers.h"
#include "scoped_variable.h"
#include "task_runner.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tarvolo::testing {
namespace {

// The child's environment as it printed it, names in upper case.
QMap<QString, QString> childSees() {
  QtClock clock;
  QtProcessRunner runner(clock);
#ifdef Q_OS_WIN
  // "set" is built into cmd.exe and has no program file of its own, so the shell has to be started
  // to run it.
  ProcessRequest request{
      qEnvironmentVariable("ComSpec"), {QStringLiteral("/c"), QStringLiteral("set")}, {}, {}};
#else
  // A full path, because the test puts a folder of its own at the front of PATH and the program
  // started must not depend on that.
  ProcessRequest request{QStringLiteral("/usr/bin/env"), {}, {}, {}};
#endif
  const ProcessResult result = runTask(runner.run(std::move(request)));
  // An ASSERT cannot stand in a function that returns a value, so a failed run is recorded here
  // and the map is filled from whatever was printed.
  EXPECT_TRUE(result.succeeded()) << result.errorText.toStdString();
  QMap<QString, QString> seen;
  for (const QString& line : result.outputLines()) {
    // A Windows name may itself begin with '=': searching from position 1 splits "=C:=C:\x" into
    // "=C:" and "C:\x". "A=b=c" keeps "b=c" as its value, and a line with no '=' after its first
    // character is skipped.
    const qsizetype equals = line.indexOf(QLatin1Char('='), 1);
    if (equals > 0) seen.insert(line.left(equals).toUpper(), line.mid(equals + 1).trimmed());
  }
  return seen;
}

TEST(ChildEnvironment, AChildSeesTheFixedListAndNothingTheUserSet) {
  // The test does not create this folder; its path is only a mark to search for in the child's
  // values.
  const QString hostile = QDir::toNativeSeparators(QDir::tempPath() + QStringLiteral("/hostile"));
  const QByteArray separator = QDir::listSeparator() == QLatin1Char(';') ? ";" : ":";
  // These objects live until the test ends, so the variables are still set when childSees starts
  // the child. They have to be made before that call.
  const ScopedVariable modules("PSModulePath", hostile.toUtf8());
  const ScopedVariable profiling("COR_ENABLE_PROFILING", "1");
  const ScopedVariable profiler("COR_PROFILER_PATH",
                                (hostile + QStringLiteral("\\p.dll")).toUtf8());
  const ScopedVariable qt("QT_PLUGIN_PATH", hostile.toUtf8());
  // The old PATH stays behind the added folder, so a child that inherited it would still work and
  // only the folder's presence would give it away.
  const ScopedVariable path("PATH", hostile.toUtf8() + separator + qgetenv("PATH"));
  const ScopedVariable temp("TEMP", hostile.toUtf8());

  const QMap<QString, QString> seen = childSees();
  // The next checks are about what is absent, and an empty map would pass them. Finding PATH first
  // proves that the child's output was read.
  ASSERT_TRUE(seen.contains(QStringLiteral("PATH")));
  // PATH, TEMP and PSModulePath are not in this list because the child may have those names, with
  // other values; the loop below checks the values.
  for (const char* name : {"COR_ENABLE_PROFILING", "COR_PROFILER_PATH", "QT_PLUGIN_PATH"})
    EXPECT_FALSE(seen.contains(QLatin1String(name))) << name;
  for (auto it = seen.cbegin(); it != seen.cend(); ++it)
    EXPECT_FALSE(it.value().contains(hostile, Qt::CaseInsensitive))
        << it.key().toStdString() << " = " << it.value().toStdString();

#ifdef Q_OS_WIN
  // Only these; cmd.exe adds its PROMPT, and wine its own WINE* names and
  // SystemDrive to every process it starts.
  const bool underWine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const QStringList allowed{QStringLiteral("COMSPEC"),      QStringLiteral("PATH"),
                            QStringLiteral("PSMODULEPATH"), QStringLiteral("SYSTEMROOT"),
                            QStringLiteral("TEMP"),         QStringLiteral("TMP"),
                            QStringLiteral("WINDIR"),       QStringLiteral("PROMPT")};
  for (auto it = seen.cbegin(); it != seen.cend(); ++it)
    EXPECT_TRUE(allowed.contains(it.key()) ||
                (underWine && (it.key().startsWith(QLatin1String("WINE")) ||
                               it.key() == QLatin1String("SYSTEMDRIVE"))))
        << "inherited: " << it.key().toStdString();
  // The child's own SystemRoot is the base of the checks below. Were it empty, startsWith would
  // accept every folder in PATH, so the test stops here.
  const QString windows = seen.value(QStringLiteral("SYSTEMROOT"));
  ASSERT_FALSE(windows.isEmpty());
  EXPECT_EQ(seen.value(QStringLiteral("WINDIR")), windows);
  // Both sides are put in lower case because Windows paths ignore case and the spelling of
  // system32 may differ.
  EXPECT_EQ(seen.value(QStringLiteral("PSMODULEPATH")).toLower(),
            (windows + QStringLiteral("\\system32\\WindowsPowerShell\\v1.0\\Modules")).toLower());
  EXPECT_EQ(seen.value(QStringLiteral("COMSPEC")).toLower(),
            (windows + QStringLiteral("\\system32\\cmd.exe")).toLower());
  for (const QString& folder : seen.value(QStringLiteral("PATH")).split(QLatin1Char(';')))
    EXPECT_TRUE(folder.startsWith(windows, Qt::CaseInsensitive)) << folder.toStdString();
  EXPECT_TRUE(seen.value(QStringLiteral("TEMP")).endsWith(QLatin1String("\\Tarvolo")));
#else
  // PATH from the fixed list (the development build's stand-ins first) and
  // the stand-ins' own settings; nothing else.
  for (auto it = seen.cbegin(); it != seen.cend(); ++it)
    EXPECT_TRUE(it.key() == QLatin1String("PATH") || it.key().startsWith(QLatin1String("WINSIM_")))
        << "inherited: " << it.key().toStdString();
  const QStringList folders = seen.value(QStringLiteral("PATH")).split(QLatin1Char(':'));
  EXPECT_TRUE(folders.contains(QStringLiteral("/usr/bin")));
#ifdef TARVOLO_STAND_INS_EXPECTED
  EXPECT_EQ(folders.first(), QStringLiteral(TARVOLO_STAND_INS_EXPECTED))
      << "the stand-ins, where the build made them";
#endif
#endif
}

#ifdef TARVOLO_STAND_INS_EXPECTED
TEST(ChildEnvironment, TheStandInsSettingsReachThemInADevelopmentBuild) {
  // The path need not exist; only its text is followed from this process to the child.
  const ScopedVariable state("WINSIM_STATE", "/tmp/winsim-state");
  const QMap<QString, QString> seen = childSees();
  EXPECT_EQ(seen.value(QStringLiteral("WINSIM_STATE")), QStringLiteral("/tmp/winsim-state"));
}
#endif

}  // namespace
}  // namespace tarvolo::testing
