/*
 * Runs the panel program as a child process and takes from its output the two values, url and ca,
 * that tests read.
 */
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarvolo::testing {

// The development panel on loopback, started once per test program.
class DevPanel {
 public:
  DevPanel() {
    m_process.setProgram(QStringLiteral(TARVOLO_DEVPANEL));
    // Port 0 lets the system pick a free port, so the real one is known only from the output.
    m_process.setArguments({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                            QStringLiteral("--state"), m_state.path()});
    m_process.start();
    // Blocks until both values are in; 10 seconds without new output ends the wait and leaves a
    // missing value empty.
    while ((url.isEmpty() || ca.isEmpty()) && m_process.waitForReadyRead(10000)) {
      while (m_process.canReadLine()) {
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        if (line.startsWith(QStringLiteral("panel: "))) url = line.mid(7);
        if (line.startsWith(QStringLiteral("ca: "))) ca = line.mid(4);
      }
    }
  }
  ~DevPanel() {
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) m_process.kill();
  }
  QString url;
  QString ca;

 private:
  QTemporaryDir m_state;
  QProcess m_process;
};

inline DevPanel& panel() {
  static DevPanel instance;
  return instance;
}

}  // namespace tarvolo::testing
