#pragma once

#include <QUrl>

namespace tarvolo {

// Makes the embedded Vazirmatn faces (Regular and Bold) available; returns
// false when a face could not be loaded.
bool registerScreenFonts();

// The family name of the embedded font.
QString screenFontFamily();

// The root view of the application.
QUrl rootViewSource();

}  // namespace tarvolo
