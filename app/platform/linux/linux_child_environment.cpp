#include <QStringList>

#include "platform/child_environment.h"

namespace tarvolo {

QProcessEnvironment childProcessEnvironment() {
  QStringList path;
#ifdef TARVOLO_STAND_INS
  // The development build's stand-ins for the Windows tools, by the folder
  // the build made them in: they start one another through PATH.
  path << QStringLiteral(TARVOLO_STAND_INS);
#endif
  path << QStringLiteral("/usr/local/sbin") << QStringLiteral("/usr/local/bin")
       << QStringLiteral("/usr/sbin") << QStringLiteral("/usr/bin") << QStringLiteral("/sbin")
       << QStringLiteral("/bin");
  QProcessEnvironment environment;
  environment.insert(QStringLiteral("PATH"), path.join(QLatin1Char(':')));
#ifdef TARVOLO_STAND_INS
  // The test bed's settings of the stand-ins (their state folder, costs,
  // faults), which only a development build passes on.
  const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
  for (const QString& name : own.keys())
    if (name.startsWith(QLatin1String("WINSIM_"))) environment.insert(name, own.value(name));
#endif
  return environment;
}

}  // namespace tarvolo
