#include "screens/screen_resources.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace tarvolo {

bool registerScreenFonts() {
  bool all = true;
  QString family;
  for (const char* face : {":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Bold.ttf"}) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(face));
    all = id >= 0 && all;
    if (id >= 0 && family.isEmpty()) family = QFontDatabase::applicationFontFamilies(id).value(0);
  }
  // The screen's texts take the family from the application's font.
  if (!family.isEmpty()) QGuiApplication::setFont(QFont(family));
  return all;
}

QUrl rootViewSource() { return QUrl(QStringLiteral("qrc:/Tarvolo/Screens/TarvoloApp.qml")); }

}  // namespace tarvolo
