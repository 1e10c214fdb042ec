#pragma once
// The window appears with its first drawn frame, never empty: it is shown
// fully transparent and made opaque when the first frame has been swapped.
class QQuickWindow;

namespace tarvolo::host {

void showAtFirstFrame(QQuickWindow& window);

}  // namespace tarvolo::host
