#pragma once

#include <QString>

namespace tarvolo::host {

// On Linux the Windows programs the client starts are stand-ins in the
// folder "winsim" beside the executable; it goes first on PATH. LOCALAPPDATA
// is set to the user's data folder when missing, as Windows always sets it.
void prepareLinuxStandIns();

// The file that names the DNS servers of the machine's network, as the
// stand-ins read them: the test bed's resolver's upstream list when it
// gives one (WINSIM_RESOLVER), else /etc/resolv.conf.
QString linuxResolverFile();

}  // namespace tarvolo::host
