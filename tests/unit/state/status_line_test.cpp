#include "state/status_line.h"

#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "qt_printers.h"

namespace tarvolo {
namespace {

using Phase = ConnectionModel::Phase;
using Source = StatusLine::Source;
using Post = StatusLine::Post;

// One step of a sequence: the connection enters a phase, or a source posts
// a pair (its title names it; the text is the same for all).
struct Posted {
  Source source;
  Post kind;
  const char* title;
};
using Step = std::variant<Phase, Posted>;

StatusPair pairOf(const char* title) { return {QString::fromUtf8(title), QStringLiteral("-")}; }

constexpr Posted connection(const char* title) { return {Source::Connection, Post::News, title}; }
constexpr Posted news(const char* title) { return {Source::Subscription, Post::News, title}; }
constexpr Posted finding(const char* title) { return {Source::Subscription, Post::Finding, title}; }
constexpr Posted signIn(const char* title) { return {Source::SignIn, Post::News, title}; }

// Sequences the program makes, each step as the code takes it, and the
// pair the screen shows at the end.
TEST(StatusLine, ShowsThePairTheProgramsSequencesEndOn) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* shown;  // nullptr: the start's pair
  };
  const Case cases[] = {
      {"nothing posted yet", {}, nullptr},
      {"the start: the cache, then the tunnel found running; a later check is dropped, the "
       "offline notice is not",
       {news("cache: ready"), Phase::Connected, connection("found running"), finding("ready"),
        news("offline at start")},
       "offline at start"},
      {"the start without a tunnel: the reconciliation's idle pair, then the check",
       {news("cache: ready"), connection("idle: ready"), finding("exhausted")},
       "exhausted"},
      {"a check during a connect leaves the connect's pair",
       {Phase::Connecting, connection("connecting"), finding("ready")},
       "connecting"},
      {"a check during a recovery leaves the recovery's pair",
       {Phase::Connected, connection("connected"), Phase::Recovering, connection("recovering"),
        finding("unreachable")},
       "recovering"},
      {"a failed connect, then a refresh of the subscription",
       {Phase::Connecting, connection("connecting"), Phase::Idle, connection("failed"),
        finding("ready")},
       "ready"},
      {"the session ends while connected: the sign-out goes idle, then its news",
       {Phase::Connected, connection("connected"), Phase::Idle, news("session expired")},
       "session expired"},
      {"a sign-out: the disconnect's idle pair, then the sign-out's",
       {Phase::Connected, connection("connected"), Phase::Idle, connection("idle: ready"),
        signIn("signed out")},
       "signed out"},
      {"a trial asked for while connected tells of itself; its check does not",
       {Phase::Connected, connection("connected"), news("trial starting"), news("trial activated"),
        finding("ready")},
       "trial activated"},
      {"a finding dropped is not shown later, when the connection goes idle unannounced",
       {Phase::Connected, connection("connected"), finding("exhausted"), Phase::Idle},
       "connected"},
      {"once idle again the next finding is shown",
       {Phase::Connected, connection("connected"), finding("exhausted"), Phase::Idle,
        finding("blocked")},
       "blocked"},
      {"the sign-in's steps, the last one shown",
       {signIn("checking the number"), signIn("code sent"), signIn("choose a PIN")},
       "choose a PIN"},
      {"the connection's pair replaces any other",
       {signIn("checking the number"), news("trial starting"), connection("connect: signed out")},
       "connect: signed out"},
  };
  for (const Case& c : cases) {
    StatusLine line;
    Phase phase = Phase::Idle;
    for (const Step& step : c.steps) {
      if (const Phase* next = std::get_if<Phase>(&step)) {
        phase = *next;
      } else {
        const Posted& posted = std::get<Posted>(step);
        line.post(posted.source, posted.kind, pairOf(posted.title), phase);
      }
    }
    EXPECT_EQ(line.pair(), c.shown ? pairOf(c.shown) : StatusLine::kIdle) << c.name;
  }
}

TEST(StatusLine, OnlyTheConnectionHoldsTheLineAndOnlyWhileItIsNotIdle) {
  for (const Phase phase : {Phase::Idle, Phase::Connecting, Phase::Connected, Phase::Recovering}) {
    EXPECT_EQ(StatusLine::holds(Source::Connection, phase), phase != Phase::Idle);
    EXPECT_FALSE(StatusLine::holds(Source::Subscription, phase));
    EXPECT_FALSE(StatusLine::holds(Source::SignIn, phase));
    EXPECT_FALSE(StatusLine::holds(Source::Report, phase));

    // What each post does in that phase, and what post() says of it.
    for (const Source source :
         {Source::Connection, Source::Subscription, Source::SignIn, Source::Report}) {
      for (const Post kind : {Post::News, Post::Finding}) {
        StatusLine line;
        const bool dropped =
            kind == Post::Finding && source != Source::Connection && phase != Phase::Idle;
        EXPECT_EQ(line.post(source, kind, pairOf("posted"), phase), !dropped);
        EXPECT_EQ(line.pair(), dropped ? StatusLine::kIdle : pairOf("posted"));
      }
    }
  }
}

// A failure's pair keeps its mark until another pair is shown: a finding
// dropped meanwhile leaves it, and the support report's own pair ends it.
TEST(StatusLine, AFailuresMarkLastsAsLongAsItsPair) {
  StatusLine line;
  EXPECT_FALSE(line.failure());
  line.post(Source::Connection, Post::News, pairOf("اتصال ناموفق"), Phase::Idle, true);
  EXPECT_TRUE(line.failure());
  line.post(Source::Subscription, Post::Finding, pairOf("ready"), Phase::Connecting);  // dropped
  EXPECT_TRUE(line.failure());
  EXPECT_EQ(line.pair(), pairOf("اتصال ناموفق"));
  line.post(Source::Report, Post::News, pairOf("saved"), Phase::Idle);
  EXPECT_FALSE(line.failure());
  line.post(Source::Connection, Post::News, pairOf("اتصال قطع شد"), Phase::Idle, true);
  line.post(Source::Subscription, Post::Finding, pairOf("ready"), Phase::Idle);  // shown
  EXPECT_FALSE(line.failure());
}

}  // namespace
}  // namespace tarvolo
