/*
 * Checks two pure helpers that need no network: one recognises texts that show an internal fault
 * of the server, the other turns the bytes of a body into text by its content type.
 */
#include "panel/panel_client.h"

#include <gtest/gtest.h>

#include "qt_printers.h"

namespace tarvolo {
namespace {

TEST(PanelClient, ServerFaultMarkersIgnoreCase) {
  for (const char* fault : {"SQLSTATE[HY000] [2002]", "PDOException: x", "mysqli_connect failed",
                            "Stack trace: #0", "Uncaught Error", "Syntax error near",
                            "Connection refused", "MySQL server has gone away"}) {
    EXPECT_TRUE(PanelClient::looksLikeInternalServerError(QString::fromUtf8(fault))) << fault;
  }
  // A marker has to match as a whole: "refused" alone is an ordinary message, while "Connection
  // refused" above is a fault.
  for (const char* normal : {"", "کد وارد شده اشتباه است", "rate limited", "refused"}) {
    EXPECT_FALSE(PanelClient::looksLikeInternalServerError(QString::fromUtf8(normal))) << normal;
  }
}

TEST(PanelClient, BodyIsDecodedByItsCharset) {
  // Each letter takes two bytes in UTF-8, so decoding with the wrong charset gives a visibly
  // different text.
  const QByteArray persian = QStringLiteral("سلام").toUtf8();
  EXPECT_EQ(PanelClient::decodeBody(persian, "application/json"), QStringLiteral("سلام"));
  EXPECT_EQ(PanelClient::decodeBody(persian, "application/json; charset=utf-8"),
            QStringLiteral("سلام"));
  EXPECT_EQ(PanelClient::decodeBody(persian, "Application/JSON;charset=\"UTF-8\""),
            QStringLiteral("سلام"));
  // Without a known charset anything but JSON is Latin-1.
  EXPECT_EQ(PanelClient::decodeBody(persian, "text/html"), QString::fromLatin1(persian));
  EXPECT_EQ(PanelClient::decodeBody(persian, "text/plain; charset=no-such-charset"),
            QString::fromLatin1(persian));
  // The byte 0xE9 alone is not valid UTF-8, so the é appears only if the body is read as Latin-1.
  EXPECT_EQ(PanelClient::decodeBody("caf\xe9", "text/plain; charset=ISO-8859-1"),
            QStringLiteral("café"));
  EXPECT_EQ(PanelClient::decodeBody(persian, ""), QString::fromLatin1(persian));
}

}  // namespace
}  // namespace tarvolo
