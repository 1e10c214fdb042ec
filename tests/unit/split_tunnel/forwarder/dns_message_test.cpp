#include "split_tunnel/forwarder/dns_message.h"

#include <gtest/gtest.h>

#include "dns_builder.h"
#include "qt_printers.h"
#include "split_tunnel/forwarder/dns_cursor.h"

namespace tarvolo::testing {
namespace {

using namespace dns_message;

QStringList texts(const QList<IpAddress>& addresses) {
  QStringList out;
  for (const IpAddress& address : addresses) out << address.text;
  return out;
}

TEST(DnsMessage, AnAnswerMustAnswerTheQuestionAsked) {
  const QByteArray query = DnsBuilder(0x4242, 0x0100).question("Bank.IR").bytes();
  struct Case {
    const char* name;
    QByteArray answer;
    bool answers;
  };
  const Case cases[] = {
      {"the answer", DnsBuilder(0x4242).question("bank.ir").a(1, 2, 3, 4).bytes(), true},
      {"letters in another case", DnsBuilder(0x4242).question("BANK.ir").bytes(), true},
      {"another ID", DnsBuilder(0x4243).question("bank.ir").bytes(), false},
      {"no response bit", DnsBuilder(0x4242, 0x0180).question("bank.ir").bytes(), false},
      {"another name", DnsBuilder(0x4242).question("bank.com").bytes(), false},
      {"another type", DnsBuilder(0x4242).question("bank.ir", 28).bytes(), false},
      {"no question", DnsBuilder(0x4242).bytes(), false},
      {"cut off in the question", DnsBuilder(0x4242).question("bank.ir").bytes().left(16), false},
      {"empty", QByteArray(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(answersQuery(query, c.answer), c.answers) << c.name;
  EXPECT_FALSE(answersQuery(DnsBuilder(0x4242, 0x0100).bytes(), DnsBuilder(0x4242).bytes()));
}

TEST(DnsMessage, QuestionName) {
  EXPECT_EQ(questionName(DnsBuilder().question(QStringLiteral("WWW.Bank.IR")).bytes()),
            QStringLiteral("www.bank.ir"));
  EXPECT_EQ(questionName(DnsBuilder().bytes()), QString());              // header only
  EXPECT_EQ(questionName(DnsBuilder().pointer(12).bytes()), QString());  // compressed
  EXPECT_EQ(questionName(DnsBuilder()
                             .raw(QByteArray("\x05"
                                             "ab",
                                             3))
                             .bytes()),
            QString());  // cut off
  EXPECT_EQ(questionName(DnsBuilder()
                             .raw(QByteArray("\x02"
                                             "a\xe9\x00",
                                             4))
                             .bytes()),
            QString::fromUtf16(u"a\uFFFD"));
  EXPECT_EQ(questionName(DnsBuilder()
                             .raw(QByteArray("\x02"
                                             "ab",
                                             3))
                             .bytes()),
            QStringLiteral("ab"));  // ends with the message
  QByteArray many;
  for (int i = 0; i < 200; ++i) many.append("\x01x", 2);
  EXPECT_EQ(questionName(DnsBuilder().raw(many).bytes()).count(QLatin1Char('x')), 128);
}

// Only what answers the question chooses what leaves outside the tunnel:
// the answer section's records for the question's name and its CNAME
// chain; never the authority or additional sections, nor other names.
TEST(DnsMessage, AddressesOfTheQuestionAndItsCnameChainOnly) {
  const QByteArray www = DnsBuilder::wireName(QStringLiteral("www.bank.ir"));
  const QByteArray cdn = DnsBuilder::wireName(QStringLiteral("Edge.CDN.example"));
  const QByteArray evil = DnsBuilder::wireName(QStringLiteral("victim.example"));
  const QByteArray answer =
      DnsBuilder()
          .question(QStringLiteral("bank.ir"))
          .a(198, 18, 10, 1)
          .aaaa(v6({0xfd, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}))
          .ownedRecord(cdn, 1, QByteArray("\xc6\x12\x0a\x03", 4))  // before its CNAME
          .record(5, www)                                          // bank.ir -> www
          .ownedRecord(www, 5, cdn)                                // www -> edge.cdn
          .ownedRecord(www, 1, QByteArray("\xc6\x12\x0a\x02", 4))
          .a(198, 18, 10, 1)
          .ownedRecord(evil, 1, QByteArray("\xc6\x12\x0a\x04", 4))  // not on the chain
          .ownedRecord(evil, 5, www)
          .record(1, QByteArray("\x01\x02\x03", 3))  // A of a wrong length
          .a(198, 18, 10, 9, 8)                      // authority section
          .a(198, 18, 10, 7, 10)                     // additional section
          .bytes();
  EXPECT_EQ(texts(extractAddresses(answer)),
            QStringList({"198.18.10.1", "fd00:10::1", "198.18.10.3", "198.18.10.2"}));

  // A chain that loops ends; a pointer that does not point back reads no name.
  const QByteArray a = DnsBuilder::wireName(QStringLiteral("a.ir"));
  const QByteArray loop = DnsBuilder()
                              .question(QStringLiteral("a.ir"))
                              .ownedRecord(a, 5, DnsBuilder::wireName(QStringLiteral("b.ir")))
                              .ownedRecord(DnsBuilder::wireName(QStringLiteral("b.ir")), 5, a)
                              .a(198, 18, 10, 5)
                              .ownedRecord(QByteArray("\xc0\xff", 2), 1, QByteArray(4, 'x'))
                              .a(198, 18, 10, 6)  // after a name that cannot be read
                              .bytes();
  EXPECT_EQ(texts(extractAddresses(loop)), QStringList({"198.18.10.5"}));
}

TEST(DnsMessage, MalformedAnswersGiveWhatFitsAndNeverReadOutside) {
  const QByteArray good =
      DnsBuilder().question(QStringLiteral("bank.ir")).a(1, 2, 3, 4).a(5, 6, 7, 8).bytes();
  EXPECT_EQ(texts(extractAddresses(good.left(good.size() - 1))),
            QStringList({"1.2.3.4"}));  // last cut
  EXPECT_TRUE(extractAddresses(good.left(11)).isEmpty());
  QByteArray lying = good;
  lying[7] = char(200);  // ANCOUNT far beyond the records present
  EXPECT_EQ(texts(extractAddresses(lying)), QStringList({"1.2.3.4", "5.6.7.8"}));
  QByteArray questions = good;
  questions[5] = char(90);  // more questions than the message holds
  EXPECT_TRUE(extractAddresses(questions).isEmpty());
  for (qsizetype cut = 0; cut <= good.size(); ++cut) (void)extractAddresses(good.left(cut));
}

TEST(DnsCursor, ReadingNamesFollowsOnlyPointersThatPointBack) {
  // "www.bank.ir" at 0, then "api" + a pointer to "bank.ir" (at 4), then a
  // pointer to itself, then one that points forward.
  const QByteArray message(
      "\x03www\x04"
      "Bank\x02ir\x00\x03"
      "api\xc0\x04\xc0\x13\xc0\x17",
      23);
  DnsCursor cursor(message);
  EXPECT_EQ(cursor.readName(), QStringLiteral("www.bank.ir"));
  EXPECT_EQ(cursor.readName(), QStringLiteral("api.bank.ir"));
  EXPECT_EQ(cursor.position(), 19);
  EXPECT_EQ(cursor.readName(), std::nullopt);  // points at itself
  EXPECT_EQ(cursor.position(), 19) << "a failed read leaves the cursor where it was";
  EXPECT_EQ(DnsCursor(message, 21).readName(), std::nullopt);  // points forward
  QByteArray longName;
  for (int i = 0; i < 5; ++i) longName.append(char(63)).append(QByteArray(63, 'x'));
  longName.append('\0');
  EXPECT_EQ(DnsCursor(longName).readName(), std::nullopt);  // over 255 bytes
}

TEST(DnsCursor, SkippingNamesAndReadsThatDoNotFit) {
  const QByteArray message(
      "\x03www\x04"
      "bank\x02ir\x00\xc0\x0c\x05",
      16);
  DnsCursor cursor(message);
  EXPECT_TRUE(cursor.skipName());
  EXPECT_EQ(cursor.position(), 13);
  EXPECT_TRUE(cursor.skipName());
  EXPECT_EQ(cursor.position(), 15);  // a pointer is two bytes
  EXPECT_FALSE(cursor.skipName());   // runs off: the cursor stays
  EXPECT_EQ(cursor.position(), 15);
  EXPECT_FALSE(DnsCursor(message, 99).skipName());

  // A field that is not there is told apart from a zero.
  EXPECT_EQ(DnsCursor(message, message.size() - 1).u16(), std::nullopt);
  EXPECT_EQ(DnsCursor(QByteArray("\x00\x00", 2)).u16(), 0);
  EXPECT_EQ(DnsCursor(QByteArray("\x12\x34", 2)).u16(), 0x1234);
  DnsCursor end(message, message.size());
  EXPECT_EQ(end.u8(), std::nullopt);
  EXPECT_FALSE(end.skip(1));
  EXPECT_TRUE(end.skip(0));
  DnsCursor bytes(message, 1);
  EXPECT_EQ(bytes.bytes(3), QByteArrayView("www"));
  EXPECT_EQ(bytes.bytes(99), std::nullopt);
  EXPECT_EQ(bytes.position(), 4);
}

TEST(DnsCursor, ANameOfTooManyLabelsIsNotPassed) {
  QByteArray name;
  for (int i = 0; i < 129; ++i) name += "\x01x";
  EXPECT_FALSE(DnsCursor(name + QByteArray(1, '\0')).skipName());
  EXPECT_TRUE(DnsCursor(name.mid(2) + QByteArray(1, '\0')).skipName());  // 128 are
}

TEST(DnsMessage, TcpFramesInPiecesAndOnlyTheFirst) {
  TcpFrameReader reader;
  const QByteArray framed = frame(QByteArray("query", 5));
  EXPECT_EQ(framed, QByteArray("\x00\x05query", 7));
  EXPECT_FALSE(reader.add(framed.left(1)));
  EXPECT_FALSE(reader.add(framed.mid(1, 3)));
  EXPECT_EQ(reader.add(framed.mid(4) + frame(QByteArray("second", 6))), QByteArray("query"));
  EXPECT_FALSE(reader.add(frame(QByteArray("third", 5))));
  EXPECT_EQ(reader.wanted(), 0);
  EXPECT_TRUE(isTruncated(DnsBuilder(1, 0x8380).bytes()));
  EXPECT_FALSE(isTruncated(DnsBuilder(1, 0x8180).bytes()));
  EXPECT_FALSE(isTruncated(QByteArray("\x00\x01\x02", 3)));
}

// What a local program can send on the forwarder's TCP port: a frame of
// length zero, or a largest frame followed by an endless stream.
TEST(DnsMessage, TcpFrameReaderRefusesAnEmptyFrameAndKeepsOneFrameAtMost) {
  TcpFrameReader empty;
  EXPECT_FALSE(empty.add(QByteArray("\x00", 1)));
  EXPECT_FALSE(empty.refused());
  EXPECT_FALSE(empty.add(QByteArray(1, '\0') + QByteArray(100000, '\0')));
  EXPECT_TRUE(empty.refused());
  EXPECT_EQ(empty.wanted(), 0);
  EXPECT_FALSE(empty.add(frame(QByteArray("late", 4))));  // nothing after a refusal

  TcpFrameReader largest;
  EXPECT_FALSE(largest.add(QByteArray("\xff\xff", 2) + QByteArray(1000, 'a')));
  EXPECT_EQ(largest.wanted(), 65535 - 1000);
  const auto message = largest.add(QByteArray(1 << 20, 'b'));  // far more than the frame
  ASSERT_TRUE(message);
  EXPECT_EQ(message->size(), 65535);
  EXPECT_EQ(message->count('a'), 1000);
  EXPECT_EQ(largest.wanted(), 0);
  EXPECT_FALSE(largest.refused());
}

}  // namespace
}  // namespace tarvolo::testing
