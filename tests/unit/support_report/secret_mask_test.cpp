/*
 * Feeds texts to SecretMask and compares the results exactly, both for what must go and for what
 * must stay. An empty mask recognises shapes such as keys, mobile numbers and link queries; values
 * added beforehand are also found in their encoded forms.
 */
#include "support_report/secret_mask.h"

#include <gtest/gtest.h>

namespace tarvolo {
namespace {

TEST(SecretMask, ShapesOfSecretsWhoseValuesAreUnknown) {
  const SecretMask mask;
  // A number keeps its first two and last two digits around seven dots, and the +98 and 0098
  // prefixes are rewritten to a leading 0. The one split by a space stays as it is.
  for (const auto& [text, masked] : std::initializer_list<std::pair<const char*, const char*>>{
           {"key yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk= end", "key [masked] end"},
           // Not a key: 43 characters and its "=", but inside a longer run.
           {"AyAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=",
            "AyAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk="},
           {"call 09121234567.", "call 09•••••••67."},
           {"+989121234567 0098912 1234567 00989121234567",
            "09•••••••67 0098912 1234567 09•••••••67"},
           {"id=%2B989351112233&x", "id=09•••••••33&x"},
           {"190912123456789", "190912123456789"},  // digits around: not a number of its own
           {"GET https://panel.example/api/app-meta?token=abc&v=1 200",
            "GET https://panel.example/api/app-meta?[masked] 200"},
           {"https://site.example/tarvolo/apps", "https://site.example/tarvolo/apps"},
       }) {
    EXPECT_EQ(mask.apply(QString::fromUtf8(text)), QString::fromUtf8(masked)) << text;
  }
}

TEST(SecretMask, KnownValuesInTheirFormsAndTheConfigurationsKeys) {
  SecretMask mask;
  mask.addSecret(QStringLiteral("s3cr3t token/x"));
  mask.addSecret(QStringLiteral("123"));  // too short to take out of a text
  // Only the key's value is taken from this configuration: its Endpoint line comes through
  // unchanged at the end of the test.
  mask.addConfiguration(
      QStringLiteral("[Peer]\nPresharedKey = abc+def/ghi=\nEndpoint = 1.2.3.4:5\n"));
  // Covers plain text, percent-encoding with upper and lower case hex, a plus for a space, and
  // base64 with and without padding.
  for (const char* form : {"s3cr3t token/x", "s3cr3t%20token%2Fx", "s3cr3t+token%2Fx",
                           "s3cr3t%20token%2fx", "czNjcjN0IHRva2VuL3g=", "czNjcjN0IHRva2VuL3g",
                           "abc+def/ghi=", "abc%2Bdef%2Fghi%3D", "YWJjK2RlZi9naGk9"}) {
    EXPECT_EQ(mask.apply(QStringLiteral("<%1>").arg(QString::fromLatin1(form))),
              QStringLiteral("<[masked]>"))
        << form;
  }
  EXPECT_EQ(mask.apply(QStringLiteral("1234 Endpoint = 1.2.3.4:5")),
            QStringLiteral("1234 Endpoint = 1.2.3.4:5"));
}

TEST(SecretMask, AMobileNumberAsAPersonMaySeeIt) {
  EXPECT_EQ(SecretMask::maskedMobile(QStringLiteral("09121234567")), QStringLiteral("09•••••••67"));
  EXPECT_EQ(SecretMask::maskedMobile(QString()), QString());
  // Four characters are too few to show both ends, so each one becomes a dot.
  EXPECT_EQ(SecretMask::maskedMobile(QStringLiteral("0912")), QStringLiteral("••••"));
  SecretMask mask;
  mask.addMobile(QStringLiteral("09121234567"));
  // An added number is matched without its leading zero too, and goes whole instead of keeping its
  // ends.
  EXPECT_EQ(mask.apply(QStringLiteral("a 9121234567 b")), QStringLiteral("a [masked] b"));
}

}  // namespace
}  // namespace tarvolo
