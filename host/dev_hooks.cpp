/*
 * Measures and photographs the window's first frame when environment variables ask for it. Each
 * aid hooks frameSwapped on its own and disconnects at the first signal, so either works without
 * the other. The picture follows 800 ms later and may then close the window.
 */
#include "dev_hooks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace tarvolo::host {

void installDevelopmentHooks(QQuickWindow& window) {
  const QString markFile = qEnvironmentVariable("TARVOLO_FIRST_FRAME_MARK");
  if (!markFile.isEmpty()) {
    // Shared because the lambda needs the handle that connect returns only after the lambda has
    // been made; both see the same object.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [markFile, connection] {
          // frameSwapped comes with every frame, so without this the mark would be overwritten by
          // later ones.
          QObject::disconnect(*connection);
          const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
          QFile file(markFile);
          if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(QByteArray::number(qint64(now)) + "\n");
        });
  }

  const QString shotFile = qEnvironmentVariable("TARVOLO_SCREENSHOT");
  if (!shotFile.isEmpty()) {
    const bool closeAfter =
        qEnvironmentVariable("TARVOLO_CLOSE_AFTER_SCREENSHOT") == QLatin1String("1");
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&window, shotFile, closeAfter, connection] {
          QObject::disconnect(*connection);
          // Let the first animations and font loading settle before the picture.
          QTimer::singleShot(800, &window, [&window, shotFile, closeAfter] {
            const QImage picture = window.grabWindow();
            // QImage::save does not create missing folders.
            QDir().mkpath(QFileInfo(shotFile).absolutePath());
            if (!picture.isNull() && picture.save(shotFile)) {
              std::fprintf(stdout, "screenshot: %s\n",
                           qPrintable(QFileInfo(shotFile).absoluteFilePath()));
            } else {
              std::fprintf(stderr, "screenshot could not be written to %s\n", qPrintable(shotFile));
            }
            // Output to a pipe is buffered; flushing lets a waiting reader see the line at once.
            std::fflush(stdout);
            // Closes after a failed save too, so a script waiting for the end is not left hanging.
            if (closeAfter) window.close();
          });
        });
  }
}

}  // namespace tarvolo::host
