/*
 * Exercises the settings store against real files in a temporary folder: typed values, protected
 * secrets, damaged files, links and failed writes. Opening and writing are coroutine tasks run
 * through runTask, while reads are plain calls on the opened store. A second open of the same path
 * is how the tests prove that a value reached the disk. Those reopenings share one protector,
 * because a secret can be read back only with the key that protected it.
 */
#include "store/local_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <limits>

#include "platform/failure.h"
#include "store/store_keys.h"
#include "task_runner.h"
#include "test_store.h"

namespace tarvolo::testing {
namespace {

namespace keys = store_keys;

// Returns an empty array when the file cannot be opened, so an empty result does not tell a
// missing file from an empty one.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed assertion leaves only this helper, not the test that called it. The content is flushed
// when the QFile goes out of scope, so callers can open the path right after.
void writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(content);
}

// GoogleTest builds a new fixture for each test, so no test sees files left by another.
class LocalStoreTest : public ::testing::Test {
 protected:
  QString storePath() const { return testStorePath(m_dir); }
  std::shared_ptr<SecretProtector> protector() const { return m_protector; }
  // Each call makes a separate store over the same path and protector, which lets a test compare
  // what one store wrote with what the next one loads.
  std::shared_ptr<LocalStore> open() { return runTask(LocalStore::open(storePath(), m_protector)); }
  QStringList filesBeside() const {
    return QDir(m_dir.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  }

 private:
  QTemporaryDir m_dir;
  // Must stay declared after m_dir: members are initialized in declaration order, and this
  // initializer uses the folder.
  std::shared_ptr<SecretProtector> m_protector = testProtector(m_dir);
};

TEST_F(LocalStoreTest, EmptyStoreReadsEveryKeyAsAbsent) {
  auto store = open();
  for (const QString& key : {keys::kToken, keys::kSelectedMode, keys::kCachedQuotaPercent,
                             keys::kLastConnected, keys::kCachedQuotaLimitBytes}) {
    EXPECT_FALSE(store->getString(key).has_value());
    EXPECT_FALSE(store->getBool(key).has_value());
    EXPECT_FALSE(store->getInt(key).has_value());
    EXPECT_FALSE(store->getDouble(key).has_value());
  }
  EXPECT_FALSE(QFile::exists(storePath()));  // reading writes nothing
}

// The inner block drops the first store before the second is opened, so the values checked below
// come from the file and not from memory.
TEST_F(LocalStoreTest, EveryTypeSurvivesAReopenWithItsType) {
  {
    auto store = open();
    runTask(store->setString(keys::kSelectedMode, QStringLiteral("udp")));
    runTask(store->setString(keys::kLastServerName, QStringLiteral("آلمان ۱")));
    runTask(store->setBool(keys::kCachedHasSub, true));
    runTask(store->setBool(keys::kLastConnected, false));
    // The largest 64-bit integer cannot be held exactly by a double, so this value would come back
    // changed if integers were stored as floating point.
    runTask(store->setInt(keys::kCachedQuotaLimitBytes, std::numeric_limits<qint64>::max()));
    runTask(store->setInt(keys::kCachedQuotaUsedBytes, -5));
    runTask(store->setDouble(keys::kCachedQuotaPercent, 0.0));
    runTask(store->setDouble(keys::kCachedSubEnd, 12.5));
  }
  auto store = open();
  EXPECT_EQ(store->getString(keys::kSelectedMode), QStringLiteral("udp"));
  EXPECT_EQ(store->getString(keys::kLastServerName), QStringLiteral("آلمان ۱"));
  EXPECT_EQ(store->getBool(keys::kCachedHasSub), true);
  EXPECT_EQ(store->getBool(keys::kLastConnected), false);
  EXPECT_EQ(store->getInt(keys::kCachedQuotaLimitBytes), std::numeric_limits<qint64>::max());
  EXPECT_EQ(store->getInt(keys::kCachedQuotaUsedBytes), -5);
  // A floating-point zero stays floating point, not an integer.
  EXPECT_EQ(store->getDouble(keys::kCachedQuotaPercent), 0.0);
  EXPECT_FALSE(store->getInt(keys::kCachedQuotaPercent).has_value());
  EXPECT_EQ(store->getDouble(keys::kCachedSubEnd), 12.5);
  // Another type than the one stored reads as absent.
  EXPECT_FALSE(store->getString(keys::kCachedHasSub).has_value());
  EXPECT_FALSE(store->getBool(keys::kSelectedMode).has_value());

  // Each open below loads the file anew, showing that the removal was written out and that the
  // neighbouring keys survived it.
  runTask(store->remove(keys::kSelectedMode));
  EXPECT_FALSE(open()->getString(keys::kSelectedMode).has_value());
  EXPECT_EQ(open()->getBool(keys::kCachedHasSub), true);
}

TEST_F(LocalStoreTest, SecretsAreNeverInTheFileInPlainForm) {
  const QString token = QStringLiteral("tok-8f2e+/secret==");
  const QString config = QStringLiteral("[Interface]\nPrivateKey = cGxhaW4ta2V5\n");
  {
    auto store = open();
    runTask(store->setString(keys::kToken, token));
    runTask(store->setString(keys::kLastConfig, config));
    // This is the same key text as in the configuration above, so one search of the file covers
    // both entries.
    runTask(store->setString(keys::kWgPrivateKey, QStringLiteral("cGxhaW4ta2V5")));
    EXPECT_EQ(store->getString(keys::kToken), token);
  }
  const QByteArray file = readFile(storePath());
  EXPECT_FALSE(file.contains("tok-8f2e"));
  EXPECT_FALSE(file.contains("cGxhaW4ta2V5"));
  EXPECT_FALSE(file.contains("Interface"));
  auto store = open();
  EXPECT_EQ(store->getString(keys::kToken), token);
  EXPECT_EQ(store->getString(keys::kLastConfig), config);
#ifndef Q_OS_WIN  // on Windows the user's own folder's access list keeps it private
  // Only the read bits for group and others are examined; masking leaves an empty set when neither
  // is granted.
  EXPECT_EQ(QFile::permissions(storePath()) & (QFile::ReadOther | QFile::ReadGroup),
            QFileDevice::Permissions());
#endif
}

TEST_F(LocalStoreTest, PlainSecretIsUsedAsItIsAndProtectedAtOnce) {
  writeFile(storePath(),
            R"({"format":1,"values":{"token":"plain-token-123","selected_mode":"tcp"}})");
  auto store = open();
  // The file is examined before any getter is called, so the secret must have been rewritten
  // during open itself and not at its first use.
  EXPECT_FALSE(readFile(storePath()).contains("plain-token-123"));
  EXPECT_EQ(store->getString(keys::kToken), QStringLiteral("plain-token-123"));
  EXPECT_EQ(store->getString(keys::kSelectedMode), QStringLiteral("tcp"));
  // A second open reads the protected form written by the first, proving that the conversion can
  // be undone.
  EXPECT_EQ(open()->getString(keys::kToken), QStringLiteral("plain-token-123"));
}

// Another user's protection is another key file here; on Windows it would
// take another account (test_store.h).
#ifndef Q_OS_WIN
TEST_F(LocalStoreTest, SecretOfAnotherUserReadsAsAbsent) {
  {
    auto store = open();
    runTask(store->setString(keys::kToken, QStringLiteral("mine")));
  }
  QTemporaryDir other;
  // The file stays the same and only the key differs. The value cannot be recovered then, and the
  // getter reports it as absent instead of throwing.
  auto foreign = std::make_shared<SodiumSecretProtector>(other.filePath(QStringLiteral("k")));
  auto store = runTask(LocalStore::open(storePath(), foreign));
  EXPECT_FALSE(store->getString(keys::kToken).has_value());
}
#endif

TEST_F(LocalStoreTest, UnreadableFileIsMovedAsideAndTheStoreStartsEmpty) {
  // Covers a file cut short, binary data, an empty file, valid JSON that is not an object, and an
  // object whose "values" is not one. The explicit length on the binary case is needed because its
  // leading zero byte would otherwise end the string at once.
  const QByteArray cases[] = {
      R"({"format":1,"values":{"selected_mode":"tc)",  // torn in the middle
      QByteArray("\x00\x01garbage", 10),
      "",
      R"([1,2,3])",
      R"({"format":1,"values":[]})",
  };
  for (const QByteArray& content : cases) {
    // Clears the store and the copies set aside by the previous case; otherwise the count of
    // exactly one copy below would fail from the second case on.
    for (const QString& name : filesBeside()) {
      if (name.startsWith(QStringLiteral("store.json")))
        QFile::remove(QDir(QFileInfo(storePath()).absolutePath()).filePath(name));
    }
    writeFile(storePath(), content);
    auto store = open();
    EXPECT_FALSE(store->getString(keys::kSelectedMode).has_value());
    QStringList aside = filesBeside().filter(QStringLiteral("store.json.unreadable-"));
    // The damaged content is kept byte for byte under the new name, so nothing the user had is
    // lost when the store starts empty.
    ASSERT_EQ(aside.size(), 1) << content.toStdString();
    EXPECT_EQ(readFile(QFileInfo(storePath()).absolutePath() + QLatin1Char('/') + aside[0]),
              content);
    // The store works afterwards.
    runTask(store->setString(keys::kSelectedMode, QStringLiteral("udp")));
    EXPECT_EQ(open()->getString(keys::kSelectedMode), QStringLiteral("udp"));
  }
}

#ifndef Q_OS_WIN
// The store's folder is the user's: a link where the file or the folder
// should be leads the program, which runs as administrator, nowhere. What
// the link leads to is neither read, nor replaced, nor moved; the link
// stays, the store starts empty and its writes fail.
TEST_F(LocalStoreTest, ALinkInTheFilesOrTheFoldersPlaceIsNeverFollowed) {
  // This is a valid store, so following the link would make the mode read as "theirs". The garbage
  // below it tests the other path, where a followed link would get its target moved aside as
  // unreadable.
  const QByteArray theirs = R"({"format":1,"values":{"selected_mode":"theirs"}})";
  const QByteArray garbage = "not a store";
  struct Case {
    const char* name;
    QByteArray target;     // what the link leads to
    bool folderIsTheLink;  // else the file is
  };
  for (const Case& c : {
           Case{"the file, to a store", theirs, false},
           Case{"the file, to an unreadable file", garbage, false},
           Case{"the folder, to a folder with a store", theirs, true},
       }) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root;
    // In each case the store is opened as data/store.json and the real file lies in elsewhere.
    // Either data itself or the file inside it is the link.
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString target = elsewhere + QStringLiteral("/store.json");
    writeFile(target, c.target);
    QString storeFile;
    if (c.folderIsTheLink) {
      ASSERT_TRUE(QFile::link(elsewhere, root.filePath(QStringLiteral("data"))));
      storeFile = root.filePath(QStringLiteral("data/store.json"));
    } else {
      ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("data"))));
      storeFile = root.filePath(QStringLiteral("data/store.json"));
      ASSERT_TRUE(QFile::link(target, storeFile));
    }
    auto store = runTask(LocalStore::open(storeFile, protector()));
    EXPECT_FALSE(store->getString(keys::kSelectedMode).has_value()) << "nothing read through it";
    // The refusal reaches the caller as a Failure, so a setting that was not saved is not taken
    // for saved.
    EXPECT_THROW(runTask(store->setString(keys::kSelectedMode, QStringLiteral("udp"))), Failure);
    EXPECT_EQ(readFile(target), c.target) << "what it leads to is untouched";
    // Hidden files are listed too, so a temporary file with a leading dot would also be noticed.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("store.json")})
        << "nothing made or moved beside it";
    EXPECT_TRUE(QFileInfo(c.folderIsTheLink ? root.filePath(QStringLiteral("data")) : storeFile)
                    .isSymLink());
  }
}
#endif

TEST_F(LocalStoreTest, FailedWriteKeepsThePreviousContent) {
  QTemporaryDir dir;
  const QString blocker = dir.filePath(QStringLiteral("blocker"));
  writeFile(blocker, "a file where a folder should be");
  // Opening succeeds although the parent of the path is a regular file; the trouble shows only at
  // the first write, which cannot create anything below it.
  auto store = runTask(LocalStore::open(blocker + QStringLiteral("/store.json"), protector()));
  EXPECT_THROW(runTask(store->setString(keys::kSelectedMode, QStringLiteral("udp"))), Failure);
  // The value in memory is not changed by a failed write either, so readers do not see a setting
  // that the disk does not hold.
  EXPECT_FALSE(store->getString(keys::kSelectedMode).has_value());
}

// Overwrites one key twenty times, with 0 to 19. The exact listing rules out both leftover
// temporary files and copies set aside as unreadable, and the reopened store holds the last value,
// 19.
TEST_F(LocalStoreTest, EachWriteLeavesACompleteFileAndNoTemporaryFile) {
  auto store = open();
  for (int i = 0; i < 20; ++i) runTask(store->setInt(keys::kCachedQuotaUsedBytes, i));
  EXPECT_EQ(filesBeside(), QStringList({QStringLiteral("store.json")}));
  EXPECT_EQ(open()->getInt(keys::kCachedQuotaUsedBytes), 19);
}

Q_LOGGING_CATEGORY(lcOpenTest, "tarvolo.test.open")

QStringList g_warnings;
// Qt takes a plain function pointer as its message handler, so the texts go to a global list. The
// category is put in front of each one to let the test tell whose log it was written to.
void keepWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg) g_warnings << QString::fromUtf8(context.category) + u' ' + text;
}

// Steps that go on without the store get none when it cannot be opened,
// and its reason in their own log; an opened store is theirs as it is.
TEST_F(LocalStoreTest, OpenOrLogGivesNoStoreAndTheReasonWhenItCannotBeOpened) {
  g_warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
  const auto refused =
      runTask(openStoreOrLog(lcOpenTest(), []() -> QCoro::Task<std::shared_ptr<LocalStore>> {
        throw Failure(QStringLiteral("no disk"));
        // Never reached, but needed: a co_return makes the lambda a coroutine, so the exception is
        // raised through the task and not by the call that creates it.
        co_return std::shared_ptr<LocalStore>();
      }));
  // Restored before the assertions, because a failing ASSERT returns from the test at once and
  // would leave the handler installed for the tests after it.
  qInstallMessageHandler(previous);
  EXPECT_EQ(refused, nullptr);
  ASSERT_EQ(g_warnings.size(), 1);
  EXPECT_TRUE(g_warnings[0].startsWith(QStringLiteral("tarvolo.test.open ")) &&
              g_warnings[0].contains(QStringLiteral("no disk")))
      << g_warnings[0].toStdString();

  const std::shared_ptr<LocalStore> store = open();
  const auto opened = runTask(openStoreOrLog(
      lcOpenTest(), [store]() -> QCoro::Task<std::shared_ptr<LocalStore>> { co_return store; }));
  // Compares the pointers: the caller gets the very store that the function returned, not a second
  // one opened on the same file.
  EXPECT_EQ(opened, store);
}

}  // namespace
}  // namespace tarvolo::testing
