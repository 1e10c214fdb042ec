#pragma once

#include <QString>
#include <QStringList>

#include "run_files/diagnostic_log.h"
#include "run_files/legacy_user_folder.h"
#include "run_files/state_files.h"

namespace tarvolo {

// Earlier versions kept a tunnel run's records and the diagnostic log in
// the user's folder (%LOCALAPPDATA%\Tarvolo), which the user, and any
// program of theirs, can change or turn into a link while the program runs
// as administrator. This takes over what they left once, at start:
//   - the route records and route contexts, the DNS servers and the rules
//     move into the admin folder, each line kept only when it is one this
//     program could have written (host routes of ordinary addresses for
//     answers; for rules, prefixes no wider than /8 or /16 and never a
//     default route; contexts and servers that parse), so that the next
//     clean-up removes only routes the program may have made;
//   - everything else of a run (the watcher's script and files, firewall
//     IDs, the log) is only deleted;
//   - the folder is found through the known folder (FOLDERID_LocalAppData,
//     never the LOCALAPPDATA variable), held once, and refused when it is a
//     link or junction or the admin folder itself; every file is read and
//     deleted relative to it (UserFolder), and one that is a link, a
//     junction, a hard link or no plain file is never followed, read or
//     deleted through, and is logged.
// Never throws: what cannot be taken over stays where it is.
class LegacyRunRecords {
 public:
  LegacyRunRecords(const LegacyUserFolder& userFolder, const StateFiles& adminFiles,
                   const DiagnosticLog& log)
      : m_userFolder(userFolder), m_adminFiles(adminFiles), m_log(log) {}

  void adopt() const;

  // The lines of a record of `name` that this program could have written,
  // in its own form; other names give nothing.
  static QStringList trustedLines(const QString& name, const QString& text);

 private:
  const LegacyUserFolder& m_userFolder;
  const StateFiles& m_adminFiles;
  const DiagnosticLog& m_log;
};

}  // namespace tarvolo
