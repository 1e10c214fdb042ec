#pragma once

#include <QJsonObject>
#include <QObject>
#include <QQuickView>
#include <QTcpServer>
#include <functional>
#include <optional>

namespace tarvolo::host {

// Works the real window from outside the process, for tests and the demo:
// one JSON object per line in, one answer per line out, on 127.0.0.1 only.
// Clicks and keys go through the window as the system delivers them, so a
// disabled, hidden or covered control does not react. Never shows the
// account's secrets: the state's text inputs and the texts of fields that
// hold secrets are left out, and secret URL parameters are masked.
// Screenshots are written only inside `screenshotFolder`; `pages` gives the
// web pages the program has asked to open, `revealed` the files it has
// asked the user's shell to show.
class WindowDriver final : public QObject {
  Q_OBJECT
 public:
  WindowDriver(QQuickView& view, QObject& state, QString screenshotFolder,
               std::function<QStringList()> pages = {}, std::function<QStringList()> revealed = {});

  // A port as the setting gives it: a decimal number from 1 to 65535.
  static std::optional<quint16> parsePort(const QString& text);

  // Listens on 127.0.0.1:`port`; false (with the reason on standard error)
  // when the port cannot be taken.
  bool listen(quint16 port);

  // One request's answer: {"ok": true, ...} or {"ok": false, "error": ...}.
  QJsonObject handle(const QJsonObject& request);

 private:
  void accept();
  QJsonObject state() const;
  QJsonObject items() const;
  QJsonObject click(const QJsonObject& request);
  QJsonObject type(const QJsonObject& request);
  QJsonObject key(const QJsonObject& request);
  QJsonObject screenshot(const QJsonObject& request);
  QJsonObject close();
  QJsonObject pages() const;
  QJsonObject revealed() const;
  QJsonObject refocus();

  QQuickView& m_view;
  QObject& m_state;
  QString m_screenshotFolder;
  std::function<QStringList()> m_pages;
  std::function<QStringList()> m_revealed;
  QTcpServer m_server;
};

}  // namespace tarvolo::host
