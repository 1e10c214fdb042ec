// The yardstick of the start-up benchmark: a bare Qt Quick window of the
// program's size with one Persian text in the program's font, which does at
// its first frame what the program's hooks do (writes the mark, takes a
// picture 800 ms later, then ends).
//
//   TARVOLO_FIRST_FRAME_MARK=FILE bare-window FONT.ttf
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>
#include <chrono>

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  if (argc > 1) QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
  QQmlApplicationEngine engine;
  engine.loadData(
      "import QtQuick\n"
      "Window {\n"
      "  width: 400; height: 720; visible: true; color: \"#0f1420\"\n"
      "  Text {\n"
      "    anchors.centerIn: parent; color: \"white\"; font.family: \"Vazirmatn\"\n"
      "    font.pixelSize: 18; text: \"\u0622\u0645\u0627\u062f\u0647 "
      "\u0627\u062a\u0635\u0627\u0644\"\n"
      "  }\n"
      "}\n");
  if (engine.rootObjects().isEmpty()) return 1;
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!window) return 1;
  const QString markFile = qEnvironmentVariable("TARVOLO_FIRST_FRAME_MARK");
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [=] {
    QObject::disconnect(*connection);
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    QFile file(markFile);
    if (!markFile.isEmpty() && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
      file.write(QByteArray::number(qint64(now)) + "\n");
    QTimer::singleShot(800, window, [window] {
      const QImage picture = window->grabWindow();
      Q_UNUSED(picture);
      QCoreApplication::quit();
    });
  });
  return app.exec();
}
