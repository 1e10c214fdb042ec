/*
 * Loads settings from a folder and checks how the file and the built-in values combine. A missing
 * file is normal and reports no problem, while a usable file replaces the values it names. A file
 * with anything wrong in it is dropped as a whole, with the reason put into the problem text.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "qt_printers.h"

namespace tarvolo {
namespace {

// A failed assertion leaves only this helper, not the calling test, though that test is still
// marked as failed.
void writeSettings(const QTemporaryDir& dir, const QByteArray& content) {
  QFile file(dir.filePath(Settings::kFileName));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

TEST(Settings, BuiltInValuesWithoutAFile) {
  QTemporaryDir dir;
  QString problem;
  const Settings settings = Settings::load(dir.path(), &problem);
  EXPECT_TRUE(problem.isEmpty());
  EXPECT_TRUE(settings.panelBaseUrl.startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(settings.trustedCaFile.isEmpty());
}

TEST(Settings, FileOverridesTheBuiltInValues) {
  QTemporaryDir dir;
  writeSettings(
      dir,
      R"({"panel_base_url": "https://198.18.1.2:8443/", "site_base_url": "https://198.18.1.2:8443",
                         "trusted_ca_file": "ca.pem", "installer_signer": "Test Signer"})");
  QString problem;
  const Settings settings = Settings::load(dir.path(), &problem);
  EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
  // The file gives the address with a slash at its end, which loading removes.
  EXPECT_EQ(settings.panelBaseUrl, QStringLiteral("https://198.18.1.2:8443"));
  // A relative file name is resolved against the settings folder, not the working directory.
  EXPECT_EQ(settings.trustedCaFile, dir.filePath(QStringLiteral("ca.pem")));
  EXPECT_EQ(settings.installerSigner, QStringLiteral("Test Signer"));
}

TEST(Settings, AFileThatCannotBeUsedIsIgnoredWhole) {
  // Among these are an array in place of an object, an address with a path, a number in place of
  // text, and a key that is not known.
  const char* bad[] = {
      "not json",
      R"(["https://x"])",
      R"({"panel_base_url": "http://plain.example"})",  // never without TLS
      R"({"panel_base_url": "https://x.example/api"})",
      R"({"site_base_url": 5})",
      R"({"panel_url": "https://x.example"})",
      R"({"site_base_url": "https://ok.example", "installer_url": "ftp://x"})",
      R"({"installer_signer": "  "})",  // an installer anyone signed would do
  };
  for (const char* content : bad) {
    QTemporaryDir dir;
    writeSettings(dir, content);
    QString problem;
    const Settings settings = Settings::load(dir.path(), &problem);
    EXPECT_FALSE(problem.isEmpty()) << content;
    EXPECT_EQ(settings.siteBaseUrl, Settings{}.siteBaseUrl) << content;
  }
}

}  // namespace
}  // namespace tarvolo
