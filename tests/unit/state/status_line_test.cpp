#include "state/status_line.h"

#include <gtest/gtest.h>

#include <string_view>
#include <variant>
#include <vector>

#include "qt_printers.h"

namespace tarvolo {
namespace {

using Phase = ConnectionModel::Phase;
using Finding = StatusLine::Finding;

// How a pair is posted: as news, as news of a failure, or as a finding.
enum class Post { News, Failure, Routine, Alert };

// One step of a sequence: the connection enters a phase, someone posts a
// pair (its title names it; the text is the same for all), or the user
// acts without a post of its own (a server or mode chosen, a page opened).
struct Posted {
  Post kind;
  const char* title;
};
struct UserActs {};
using Step = std::variant<Phase, Posted, UserActs>;

StatusPair pairOf(const char* title) { return {QString::fromUtf8(title), QStringLiteral("-")}; }

// The posters, as the program's rooms post.
constexpr Posted connection(const char* title) { return {Post::News, title}; }
// A connect or a recovery failed.
constexpr Posted failed(const char* title) { return {Post::Failure, title}; }
// The reconciliation found no tunnel while the screen showed none.
constexpr Posted reconciled(const char* title) { return {Post::Routine, title}; }
constexpr Posted news(const char* title) { return {Post::News, title}; }
constexpr Posted finding(const char* title) { return {Post::Routine, title}; }
constexpr Posted alert(const char* title) { return {Post::Alert, title}; }
constexpr Posted signIn(const char* title) { return {Post::News, title}; }
constexpr UserActs kUserActs;

// Posts `posted` on `line`; returns whether it is shown.
bool post(StatusLine& line, const Posted& posted) {
  switch (posted.kind) {
    case Post::News:
      line.show(pairOf(posted.title));
      return true;
    case Post::Failure:
      line.show(pairOf(posted.title), true);
      return true;
    case Post::Routine:
      return line.showFinding(pairOf(posted.title));
    case Post::Alert:
      return line.showFinding(pairOf(posted.title), Finding::Alert);
  }
  return false;
}

// Runs `steps` on a new line.
StatusLine runSteps(const std::vector<Step>& steps) {
  StatusLine line;
  for (const Step& step : steps) {
    if (const Phase* next = std::get_if<Phase>(&step)) {
      line.connectionEntered(*next);
    } else if (const Posted* posted = std::get_if<Posted>(&step)) {
      post(line, *posted);
    } else {
      line.userActed();
    }
  }
  return line;
}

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
       {Phase::Connecting, connection("connecting"), Phase::Idle, failed("failed"),
        finding("ready")},
       "failed"},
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
    EXPECT_EQ(runSteps(c.steps).pair(), c.shown ? pairOf(c.shown) : StatusLine::kIdle) << c.name;
  }
}

// A failure's pair after a connect or a recovery, then what the window's
// return to the foreground starts (the subscription's check, the
// reconciliation) or what the user does: the pair shown at the end, and
// whether it still offers the support report.
TEST(StatusLine, AFailuresPairStaysUntilTheUserActsOrSomethingTheUserMustSee) {
  const std::vector<Step> connectFailed = {Phase::Connecting, connection("connecting"), Phase::Idle,
                                           failed("اتصال ناموفق")};
  struct Case {
    const char* name;
    std::vector<Step> after;
    const char* shown;
  };
  const Case cases[] = {
      // Routine checks find nothing new.
      {"the account is ready", {finding("ready")}, "اتصال ناموفق"},
      {"the panel is out of reach", {finding("unreachable")}, "اتصال ناموفق"},
      {"no tunnel, as before", {reconciled("idle: ready")}, "اتصال ناموفق"},
      {"two returns, each with both checks",
       {reconciled("idle: ready"), finding("ready"), finding("ready"), reconciled("idle: ready")},
       "اتصال ناموفق"},
      // What the user must see.
      {"the subscription is gone", {finding("ready"), alert("none")}, "none"},
      {"the quota is spent", {alert("exhausted")}, "exhausted"},
      {"the account is blocked", {alert("blocked")}, "blocked"},
      {"the session ended: signed out", {news("session expired")}, "session expired"},
      // The connection moves.
      {"the tunnel is found running",
       {Phase::Connected, connection("found running")},
       "found running"},
      {"the connection leaves Idle unannounced, then a check",
       {Phase::Connecting, Phase::Idle, finding("ready")},
       "ready"},
      // The user acts.
      {"the power button", {Phase::Connecting, connection("connecting")}, "connecting"},
      {"a server or mode chosen: shown until a post", {kUserActs}, "اتصال ناموفق"},
      {"a server or mode chosen, then a check", {kUserActs, finding("ready")}, "ready"},
      {"a sign-in step", {signIn("checking the number")}, "checking the number"},
      {"a sign-out", {connection("idle: none"), signIn("signed out")}, "signed out"},
      {"a trial asked for", {news("trial starting")}, "trial starting"},
  };
  for (const Case& c : cases) {
    std::vector<Step> steps = connectFailed;
    steps.insert(steps.end(), c.after.begin(), c.after.end());
    const StatusLine line = runSteps(steps);
    EXPECT_EQ(line.pair(), pairOf(c.shown)) << c.name;
    EXPECT_EQ(line.failure(), std::string_view(c.shown) == "اتصال ناموفق") << c.name;
  }

  // The other failures' pairs stay the same way.
  for (const char* failure : {"اینترنت فعال نیست", "اتصال قطع شد"}) {
    const StatusLine kept =
        runSteps({Phase::Connected, connection("connected"), Phase::Recovering,
                  connection("recovering"), Phase::Idle, failed(failure), reconciled("idle: ready"),
                  finding("ready"), finding("unreachable")});
    EXPECT_EQ(kept.pair(), pairOf(failure));
    EXPECT_TRUE(kept.failure());
  }
}

// Only findings are ever dropped, and only while the connection is not idle
// or, for a routine one, while a failure's pair is kept.
TEST(StatusLine, OnlyFindingsAreDroppedAndOnlyWhileTheConnectionIsNotIdle) {
  for (const Phase phase : {Phase::Idle, Phase::Connecting, Phase::Connected, Phase::Recovering}) {
    for (const Post kind : {Post::News, Post::Failure, Post::Routine, Post::Alert}) {
      StatusLine line;
      line.connectionEntered(phase);
      const bool dropped = (kind == Post::Routine || kind == Post::Alert) && phase != Phase::Idle;
      EXPECT_EQ(post(line, {kind, "posted"}), !dropped);
      EXPECT_EQ(line.pair(), dropped ? StatusLine::kIdle : pairOf("posted"));
    }
  }
}

// A failure's pair keeps its mark until another pair is shown: a finding
// dropped meanwhile leaves it, and news or an alert ends it.
TEST(StatusLine, AFailuresMarkLastsAsLongAsItsPair) {
  StatusLine line;
  EXPECT_FALSE(line.failure());
  line.show(pairOf("اتصال ناموفق"), true);
  EXPECT_TRUE(line.failure());
  EXPECT_FALSE(line.showFinding(pairOf("ready")));
  EXPECT_TRUE(line.failure());
  EXPECT_EQ(line.pair(), pairOf("اتصال ناموفق"));
  line.show(pairOf("checking the number"));
  EXPECT_FALSE(line.failure());
  line.show(pairOf("اتصال قطع شد"), true);
  EXPECT_FALSE(line.showFinding(pairOf("ready")));
  EXPECT_TRUE(line.failure());
  EXPECT_TRUE(line.showFinding(pairOf("exhausted"), Finding::Alert));
  EXPECT_FALSE(line.failure());
}

}  // namespace
}  // namespace tarvolo
