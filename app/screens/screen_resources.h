#pragma once

#include <QUrl>

namespace tarvolo {

// Makes the embedded Vazirmatn faces (Regular and Bold) available and their
// family the application's font, which the screen's texts use; returns false
// when a face could not be loaded.
bool registerScreenFonts();

// The root view of the application.
QUrl rootViewSource();

}  // namespace tarvolo
