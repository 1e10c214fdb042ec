#include "first_frame_show.h"

#include <QQuickWindow>
#include <memory>

namespace tarvolo::host {

void showAtFirstFrame(QQuickWindow& window) {
  window.setOpacity(0.0);
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection =
      QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window, connection] {
        QObject::disconnect(*connection);
        window.setOpacity(1.0);
      });
  window.show();
}

}  // namespace tarvolo::host
