#pragma once

#include <QJsonObject>
#include <QObject>
#include <QQuickView>
#include <QTcpServer>

namespace tarvolo::host {

// Works the real window from outside the process, for tests and the demo:
// one JSON object per line in, one answer per line out, on 127.0.0.1 only.
// Clicks and keys go through the window as the system delivers them, so a
// disabled, hidden or covered control does not react. Never shows the
// account's secrets: the state's text inputs and hidden fields' texts are
// left out.
class WindowDriver final : public QObject {
  Q_OBJECT
 public:
  WindowDriver(QQuickView& view, QObject& state);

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

  QQuickView& m_view;
  QObject& m_state;
  QTcpServer m_server;
};

}  // namespace tarvolo::host
