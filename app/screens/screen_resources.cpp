#include "screens/screen_resources.h"

#include <QFontDatabase>

namespace tarvolo {

bool registerScreenFonts() {
  bool all = true;
  for (const char* face : {":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Bold.ttf"}) {
    all = QFontDatabase::addApplicationFont(QString::fromLatin1(face)) >= 0 && all;
  }
  return all;
}

QString screenFontFamily() { return QStringLiteral("Vazirmatn"); }

QUrl rootViewSource() { return QUrl(QStringLiteral("qrc:/Tarvolo/Screens/TarvoloApp.qml")); }

}  // namespace tarvolo
