#pragma once

#include <QProcessEnvironment>

namespace tarvolo {

// The environment every child process of the program gets: a fixed list
// of names with values the program derives itself, never the environment
// it was started with. The program runs as administrator, and the user
// sets its environment (HKCU\Environment on Windows): a child would read
// PSModulePath, PATH, COR_PROFILER_PATH and the like and load the user's
// code with the program's rights. Windows: SystemRoot, windir, ComSpec,
// PATH (system folders only), TEMP and TMP (the admin folder) and
// PSModulePath (Windows PowerShell's own modules), all from the system's
// folders. Linux (the test bed): PATH from a fixed list of system folders,
// led in a development build by the stand-ins' folder that build names,
// and in that build the stand-ins' own settings (WINSIM_*). Never throws.
QProcessEnvironment childProcessEnvironment();

}  // namespace tarvolo
