#pragma once

#include <QIcon>
#include <QUrl>

namespace tarvolo {

// Makes the embedded Vazirmatn faces (Regular and Bold) available and their
// family the application's font, which the screen's texts use; returns false
// when a face could not be loaded.
bool registerScreenFonts();

// The root view of the application.
QUrl rootViewSource();

// The program's icon, the logo at the sizes of its Windows icon (16, 24,
// 32, 48, 64 and 256 pixels): the window's title bar and the taskbar pick
// theirs.
QIcon programIcon();

}  // namespace tarvolo
