/*
 * Loads the embedded fonts, names the root QML view and builds the window icon, all from resources
 * compiled into the program. The font and pixmap work needs an existing QGuiApplication.
 */
#include "screens/screen_resources.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPixmap>

namespace tarvolo {

bool registerScreenFonts() {
  bool all = true;
  QString family;
  for (const char* face : {":/fonts/Vazirmatn-Regular.ttf", ":/fonts/Vazirmatn-Bold.ttf"}) {
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(face));
    all = id >= 0 && all;
    // The first face that loads names the family, so one broken face still leaves the other in use
    // while the result is false.
    if (id >= 0 && family.isEmpty()) family = QFontDatabase::applicationFontFamilies(id).value(0);
  }
  // The screen's texts take the family from the application's font.
  if (!family.isEmpty()) QGuiApplication::setFont(QFont(family));
  return all;
}

QUrl rootViewSource() { return QUrl(QStringLiteral("qrc:/Tarvolo/Screens/TarvoloApp.qml")); }

QIcon programIcon() {
  const QPixmap logo(QStringLiteral(":/Tarvolo/Screens/assets/images/logo.png"));
  QIcon icon;
  // An unreadable logo gives a null icon, not an error.
  if (logo.isNull()) return icon;
  for (const int side : {16, 24, 32, 48, 64, 256}) {
    icon.addPixmap(logo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  return icon;
}

}  // namespace tarvolo
