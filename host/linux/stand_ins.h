#pragma once

namespace tarvolo::host {

// On Linux the Windows programs the client starts are stand-ins in the
// folder "winsim" beside the executable; it goes first on PATH. LOCALAPPDATA
// is set to the user's data folder when missing, as Windows always sets it.
void prepareLinuxStandIns();

}  // namespace tarvolo::host
