#include "window_driver.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeySequence>
#include <QMetaProperty>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QWindow>
#include <functional>

namespace tarvolo::host {
namespace {

constexpr int kMaxLine = 64 * 1024;

QJsonObject failure(const QString& error) {
  return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject success(QJsonObject answer = {}) {
  answer.insert(QStringLiteral("ok"), true);
  return answer;
}

// Values of URL parameters that carry a secret ("…?token=…", "&pin=…"),
// masked: a link the screen holds may carry the session's token.
QString maskSecrets(QString text) {
  static const QRegularExpression secretParameter(
      QStringLiteral("([?&#;](?:[a-z_]*token|pin|password|code|otp|[a-z_]*key|secret)=)[^&#\\s]*"),
      QRegularExpression::CaseInsensitiveOption);
  return text.replace(secretParameter, QStringLiteral("\\1***"));
}

QJsonValue maskSecrets(const QJsonValue& value) {
  if (value.isString()) return maskSecrets(value.toString());
  if (value.isArray()) {
    QJsonArray masked;
    for (const QJsonValue& entry : value.toArray()) masked.append(maskSecrets(entry));
    return masked;
  }
  if (value.isObject()) {
    QJsonObject masked;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
      masked.insert(it.key(), maskSecrets(it.value()));
    return masked;
  }
  return value;
}

// A mobile number as the driver shows it: its first two and last two
// digits, the rest masked ("09•••••••12").
QString maskMobile(const QString& number) {
  if (number.size() <= 4) return QString(number.size(), QChar(0x2022));
  return number.left(2) + QString(number.size() - 4, QChar(0x2022)) + number.right(2);
}

// The text an item shows: fields that hold a secret (hidden ones, the SMS
// code) show a mask, never their text; the mobile number shows its ends.
QString shownText(const QQuickItem* item) {
  const QVariant echo = item->property("echoMode");
  if (echo.isValid() && echo.toInt() != 0) return item->property("displayText").toString();
  const QVariant text = item->property("text");
  if (!text.canConvert<QString>()) return QString();
  if (item->property("secret").toBool()) return QString(text.toString().size(), QChar(0x2022));
  if (item->objectName() == QLatin1String("mobileField")) return maskMobile(text.toString());
  return maskSecrets(text.toString());
}

// A short type name: "Text" for QQuickText, "FilledButton" for a QML type.
QString typeName(const QQuickItem* item) {
  QString name = QString::fromLatin1(item->metaObject()->className());
  name.remove(QRegularExpression(QStringLiteral("_QMLTYPE_\\d+$|_QML_\\d+$")));
  if (name.startsWith(QLatin1String("QQuick"))) name = name.mid(6);
  return name;
}

// Every item under `root` in drawing order, with `visit` called for each.
void walk(QQuickItem* root, const std::function<void(QQuickItem*)>& visit) {
  visit(root);
  for (QQuickItem* child : root->childItems()) walk(child, visit);
}

// Lays out what a change of the state has just shown or hidden, as the next
// frame would, so that places are read where a user would see them: a
// command can arrive between a change and the frame that draws it.
void settle(QQuickView& view) {
  walk(view.contentItem(), [](QQuickItem* item) { item->ensurePolished(); });
}

}  // namespace

WindowDriver::WindowDriver(QQuickView& view, QObject& state, QString screenshotFolder,
                           std::function<QStringList()> pages,
                           std::function<QStringList()> revealed)
    : m_view(view),
      m_state(state),
      m_screenshotFolder(QDir::cleanPath(screenshotFolder)),
      m_pages(std::move(pages)),
      m_revealed(std::move(revealed)) {
  connect(&m_server, &QTcpServer::newConnection, this, &WindowDriver::accept);
}

std::optional<quint16> WindowDriver::parsePort(const QString& text) {
  bool ok = false;
  const uint port = text.toUInt(&ok);
  if (!ok || port < 1 || port > 65535 || text != QString::number(port)) return std::nullopt;
  return quint16(port);
}

bool WindowDriver::listen(quint16 port) {
  if (m_server.listen(QHostAddress::LocalHost, port)) return true;
  std::fprintf(stderr, "driver: cannot listen on 127.0.0.1:%u: %s\n", port,
               qPrintable(m_server.errorString()));
  return false;
}

void WindowDriver::accept() {
  while (QTcpSocket* socket = m_server.nextPendingConnection()) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
      while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line.isEmpty()) continue;
        QJsonParseError error{};
        const QJsonDocument request = QJsonDocument::fromJson(line, &error);
        const QJsonObject answer = request.isObject()
                                       ? handle(request.object())
                                       : failure(QStringLiteral("not a JSON object"));
        socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
      }
      if (socket->bytesAvailable() > kMaxLine) socket->abort();  // no line end in sight
    });
  }
}

QJsonObject WindowDriver::handle(const QJsonObject& request) {
  const QString command = request.value(QStringLiteral("cmd")).toString();
  if (command == QLatin1String("state")) return state();
  if (command == QLatin1String("items")) return items();
  if (command == QLatin1String("click")) return click(request);
  if (command == QLatin1String("type")) return type(request);
  if (command == QLatin1String("key")) return key(request);
  if (command == QLatin1String("screenshot")) return screenshot(request);
  if (command == QLatin1String("close")) return close();
  if (command == QLatin1String("pages")) return pages();
  if (command == QLatin1String("revealed")) return revealed();
  if (command == QLatin1String("refocus")) return refocus();
  return failure(QStringLiteral("unknown command"));
}

QJsonObject WindowDriver::pages() const {
  QJsonArray opened;
  if (m_pages) {
    for (const QString& page : m_pages()) opened.append(maskSecrets(page));
  }
  return success({{QStringLiteral("pages"), opened}});
}

QJsonObject WindowDriver::revealed() const {
  QJsonArray shown;
  if (m_revealed) {
    for (const QString& path : m_revealed()) shown.append(path);
  }
  return success({{QStringLiteral("revealed"), shown}});
}

QJsonObject WindowDriver::state() const {
  QJsonObject fields;
  const QMetaObject* meta = m_state.metaObject();
  for (int i = QObject::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    const QVariant value = property.read(&m_state);
    // The text inputs (objects) hold what the user types: a PIN, a code.
    if (value.metaType().flags().testFlag(QMetaType::PointerToQObject)) continue;
    // An enumeration by the name of its value ("Otp", "Connected").
    const QJsonValue json =
        property.isEnumType()
            ? QJsonValue(QString::fromLatin1(property.enumerator().valueToKey(value.toInt())))
            : QJsonValue::fromVariant(value);
    const QString name = QString::fromLatin1(property.name());
    fields.insert(name, name == QLatin1String("mobile") ? QJsonValue(maskMobile(json.toString()))
                                                        : maskSecrets(json));
  }
  return success({{QStringLiteral("state"), fields}});
}

QJsonObject WindowDriver::items() const {
  settle(m_view);
  QJsonArray found;
  walk(m_view.contentItem(), [&](QQuickItem* item) {
    if (!item->isVisible()) return;
    const QString text = shownText(item);
    if (item->objectName().isEmpty() && text.isEmpty()) return;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    found.append(QJsonObject{{QStringLiteral("name"), item->objectName()},
                             {QStringLiteral("type"), typeName(item)},
                             {QStringLiteral("text"), text},
                             {QStringLiteral("visible"), item->isVisible()},
                             {QStringLiteral("enabled"), item->isEnabled()},
                             {QStringLiteral("x"), box.x()},
                             {QStringLiteral("y"), box.y()},
                             {QStringLiteral("width"), box.width()},
                             {QStringLiteral("height"), box.height()}});
  });
  return success({{QStringLiteral("items"), found}});
}

// The visible item the request names ("name") or whose shown text is
// exactly "text", brought into the window by scrolling when it lies outside;
// its centre in window coordinates.
static std::optional<QPoint> target(QQuickView& view, const QJsonObject& request, QString* error) {
  const QString name = request.value(QStringLiteral("name")).toString();
  const QString text = request.value(QStringLiteral("text")).toString();
  if (name.isEmpty() && text.isEmpty()) {
    *error = QStringLiteral("name or text needed");
    return std::nullopt;
  }
  settle(view);
  QQuickItem* chosen = nullptr;
  walk(view.contentItem(), [&](QQuickItem* item) {
    if (chosen || !item->isVisible()) return;
    if (!name.isEmpty() ? item->objectName() == name : shownText(item) == text) chosen = item;
  });
  if (!chosen) {
    *error = QStringLiteral("no visible item ") + (name.isEmpty() ? text : name);
    return std::nullopt;
  }
  QPointF centre = chosen->mapToScene(QPointF(chosen->width() / 2, chosen->height() / 2));
  if (centre.y() < 0 || centre.y() > view.height()) {
    // Scroll the page as a user would before reaching for it.
    for (QQuickItem* up = chosen->parentItem(); up; up = up->parentItem()) {
      if (!up->inherits("QQuickFlickable")) continue;
      const qreal contentY = up->property("contentY").toReal();
      const qreal maxY = up->property("contentHeight").toReal() - up->height();
      up->setProperty("contentY", std::clamp(contentY + centre.y() - view.height() / 2.0, 0.0,
                                             std::max(0.0, maxY)));
      break;
    }
    QTest::qWait(50);
    centre = chosen->mapToScene(QPointF(chosen->width() / 2, chosen->height() / 2));
  }
  return centre.toPoint();
}

QJsonObject WindowDriver::click(const QJsonObject& request) {
  QString error;
  const std::optional<QPoint> point = target(m_view, request, &error);
  if (!point) return failure(error);
  QTest::mouseClick(&m_view, Qt::LeftButton, Qt::NoModifier, *point);
  return success();
}

QJsonObject WindowDriver::type(const QJsonObject& request) {
  QString error;
  const std::optional<QPoint> point = target(m_view, request, &error);
  if (!point) return failure(error);
  QTest::mouseClick(&m_view, Qt::LeftButton, Qt::NoModifier, *point);
  const QString text = request.value(QStringLiteral("text")).toString();
  for (const QChar character : text) {
    const QString symbol(character);
    const int code = character.isLetterOrNumber() && character.unicode() < 128
                         ? QKeySequence::fromString(symbol.toUpper())[0].key()
                         : int(Qt::Key_unknown);
    QTest::sendKeyEvent(QTest::Click, &m_view, Qt::Key(code), symbol, Qt::NoModifier);
  }
  return success();
}

QJsonObject WindowDriver::key(const QJsonObject& request) {
  const QString name = request.value(QStringLiteral("key")).toString();
  const QKeySequence sequence = QKeySequence::fromString(name);
  if (name.isEmpty() || sequence.count() != 1 || sequence[0].key() == Qt::Key_unknown ||
      sequence[0].key() == Qt::Key(0))
    return failure(QStringLiteral("unknown key ") + name);
  const QKeyCombination combination = sequence[0];
  QTest::keyClick(&m_view, combination.key(), combination.keyboardModifiers());
  return success();
}

QJsonObject WindowDriver::screenshot(const QJsonObject& request) {
  const QString file = request.value(QStringLiteral("file")).toString();
  if (file.isEmpty()) return failure(QStringLiteral("file needed"));
  // Only inside the folder given at start: a name there, or a path that
  // stays in it after "..", links and all are followed.
  const QDir folder(m_screenshotFolder);
  const QString target = QDir::cleanPath(folder.absoluteFilePath(file));
  const auto inside = [this](const QString& path) {
    return path.startsWith(m_screenshotFolder + QLatin1Char('/'));
  };
  const QString refused =
      QStringLiteral("screenshots are written only under ") + m_screenshotFolder;
  if (!inside(target)) return failure(refused);
  const QFileInfo info(target);
  if (!QDir().mkpath(info.absolutePath())) return failure(refused);
  const QString realFolder = QFileInfo(m_screenshotFolder).canonicalFilePath();
  const QString realParent = QFileInfo(info.absolutePath()).canonicalFilePath();
  if (realFolder.isEmpty() ||
      (realParent != realFolder && !realParent.startsWith(realFolder + QLatin1Char('/'))) ||
      info.isSymLink())
    return failure(refused);
  const QImage picture = m_view.grabWindow();
  if (picture.isNull() || !picture.save(target, "PNG"))
    return failure(QStringLiteral("the picture could not be written"));
  return success({{QStringLiteral("file"), info.absoluteFilePath()}});
}

QJsonObject WindowDriver::refocus() {
  // As an alt-tab to a game and back, or an elevation prompt or an
  // installer's window: another window takes the focus, then the program's
  // window gets it again. That other window is the program's own, so to Qt
  // the application stays active (and the offscreen platform reports no
  // application state at all): what the platform reports when another
  // program's window takes the focus and gives it back, the application
  // inactive and then active again, is reported here, unless the platform
  // reported it itself.
  bool reported = false;
  const QMetaObject::Connection watch = QObject::connect(
      qGuiApp, &QGuiApplication::applicationStateChanged, [&reported](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) reported = true;
      });
  QWindow other;
  other.resize(40, 40);
  other.show();
  other.requestActivate();
  const bool away = QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &other; }, 2000);
  QObject::disconnect(watch);
  const bool simulated = !reported;
  if (simulated) emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  other.hide();
  m_view.requestActivate();
  const bool back =
      QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == &m_view; }, 2000);
  if (simulated) emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  if (!away || !back) return failure(QStringLiteral("the focus did not move"));
  return success();
}

QJsonObject WindowDriver::close() {
  // As the title bar's button: the window is asked, and its close guard
  // decides.
  QMetaObject::invokeMethod(&m_view, &QWindow::close, Qt::QueuedConnection);
  return success();
}

}  // namespace tarvolo::host
