#pragma once

#include <QString>
#include <QStringList>

namespace tarvolo {

// Takes every secret out of a text meant for a person outside: the values
// the program holds, in each form it writes them (plain, percent-encoded,
// base64), and whatever has the shape of a secret even when its value is
// unknown (WireGuard keys, Iranian mobile numbers, the query of a URL).
class SecretMask {
 public:
  // What stands where a secret was.
  static inline const QString kMasked = QStringLiteral("[masked]");

  // A value never to be shown; values shorter than 4 characters are too
  // common to take out of a text and are left alone.
  void addSecret(const QString& value);
  // A mobile number: also its international forms.
  void addMobile(const QString& number);
  // A tunnel configuration: the whole text and the values of its keys.
  void addConfiguration(const QString& config);

  // `text` without any of the secrets.
  QString apply(QString text) const;

  // A mobile number as a person may see it: "09•••••••12" (its first two
  // and last two digits); empty for an empty number.
  static QString maskedMobile(const QString& number);

 private:
  QStringList m_forms;  // every form of every secret, longest first
};

}  // namespace tarvolo
