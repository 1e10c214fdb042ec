#include <QDir>

#include "platform/child_environment.h"
#include "platform/windows/child_process.h"
#include "platform/windows/known_folders.h"

namespace tarvolo {

QProcessEnvironment childProcessEnvironment() {
  // The admin folder (made and secured at start) holds the children's
  // temporary files: no one else can put a file there for them to read.
  const std::wstring programData = win32::knownFolderPath(win32::KnownFolder::ProgramData);
  const std::wstring temporary = programData.empty() ? std::wstring() : programData + L"\\Tarvolo";
  QProcessEnvironment environment;
  for (const win32::EnvironmentEntry& entry : win32::childEnvironment(temporary))
    environment.insert(QString::fromStdWString(entry.name), QString::fromStdWString(entry.value));
  return environment;
}

}  // namespace tarvolo
