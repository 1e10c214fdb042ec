#pragma once

#include <QString>

#include "state/connection_model.h"

namespace tarvolo {

// A status pair: the status card's title and the line under it.
struct StatusPair {
  QString title;
  QString text;
  bool operator==(const StatusPair&) const = default;
};

// The status card's one writer: the pair it shows, and whether the network
// was last found out of reach. The screen's state holds it privately; the
// sources post to it only through their own model's writer, each tagged
// with its source.
//
// The sources, highest priority first:
//   Connection    connection/ (ConnectionModelWriter): a connect and its
//                 outcome, the tunnel found running, a recovery, a
//                 disconnect and the account's pair it ends on
//   Subscription  account/ (SubscriptionModelWriter): what the account
//                 allows, the trial, the session's end
//   SignIn        account/ (SignInModelWriter): the sign-in's steps and
//                 the sign-out
//   Report        support/ (SupportReportWriter): where a support report
//                 was saved, or why it was not (news only)
//   Idle          no source: the pair the line starts with (kIdle)
//
// Each post is one of three kinds:
//   News     the step or outcome of something under way, or an event: a
//            connect, a sign-in step, a trial asked for, the session ended,
//            the panel out of reach at the start, the account's pair after
//            a sign-in or from the cache. Always shown.
//   Finding  what a routine check found that asks nothing new of the user:
//            the account ready, the panel out of reach, the reconciliation
//            finding no tunnel.
//   Alert    what a check found that the user must see: the subscription
//            gone, the quota spent, the account blocked.
//
// The rule, all of it here (post()):
//   1. A finding or an alert is dropped while a source above its own holds
//      the line; only the connection holds it, while its phase is not Idle
//      (a connect, a connection or a recovery is being told of).
//   2. A failure's pair (a connect or a recovery that failed) is kept
//      against findings: a finding is dropped while it is kept; news and
//      alerts replace it. It is kept until another pair is shown, the
//      connection leaves Idle (connectionEntered()), or the user acts
//      (userActed(): any of the screen's actions but the support report's,
//      which reads about the failure rather than moving on).
//   3. A post not shown is dropped, not kept for later: the line keeps the
//      pair shown until a post is shown. Whether the network is out of
//      reach is the latest word of any source.
//
// Why. Every pair used to be written in place by whichever module had
// news, so the last write won, with one exception: the subscription's
// check (its answer, its refusals, its failure) left the pair alone while
// the connection showed a connect, a connection or a recovery. Those
// guarded writes are the findings and alerts (rule 1). Rule 2 is the
// window's return to the foreground: it starts the subscription's check
// and the reconciliation, and on Windows the window loses and regains the
// focus around every elevation prompt and installer window, so their
// routine pairs replaced a failure's about a quarter of a second after it
// was shown, before anyone could read why the connect failed. Sequences
// that matter: the session ending while connected signs out first (the
// phase goes Idle) and its pair is news; a failed connect stays through a
// check that finds the account ready, and gives way to one that finds it
// exhausted; a sign-out's disconnect posts the connection's idle pair and
// the sign-out's own pair follows it; at the start the cache's pair comes
// before the reconciliation's, whose pair wins, and a check that answers
// later is dropped while the tunnel found running is shown, while the
// start's offline notice (news) is not.
class StatusLine {
 public:
  enum class Source { Connection, Subscription, SignIn, Report };
  enum class Post { News, Finding, Alert };

  // The pair the line starts with, and the connection's idle pair when
  // nobody is signed in.
  static inline const StatusPair kIdle{QStringLiteral("آماده اتصال"),
                                       QStringLiteral("برای شروع وارد شوید.")};

  const StatusPair& pair() const { return m_pair; }
  bool offline() const { return m_offline; }
  // The pair shown tells of a failure (a connect or a recovery that failed):
  // the screen offers the support report beside it.
  bool failure() const { return m_failure; }

  // Whether `source` holds the line against the findings and alerts of the
  // sources below it, the connection being in `phase`.
  static bool holds(Source source, ConnectionModel::Phase phase) {
    return source == Source::Connection && phase != ConnectionModel::Phase::Idle;
  }
  // Shows `pair` posted by `source` as `kind`, the connection being in
  // `phase`, unless the rule above drops it; returns whether it is shown.
  // `failure`: the pair tells of a failure.
  bool post(Source source, Post kind, const StatusPair& pair, ConnectionModel::Phase phase,
            bool failure = false) {
    if (kind != Post::News) {
      for (int above = 0; above < static_cast<int>(source); ++above) {
        if (holds(static_cast<Source>(above), phase)) return false;
      }
    }
    if (kind == Post::Finding && m_failureKept) return false;
    m_pair = pair;
    m_failure = failure;
    m_failureKept = failure;
    return true;
  }
  // The user acted: a failure's pair shown is no longer kept against
  // findings (it stays until a post is shown).
  void userActed() { m_failureKept = false; }
  // The connection entered `phase` (connection/'s writer tells each change):
  // once it leaves Idle, a failure's pair is no longer kept.
  void connectionEntered(ConnectionModel::Phase phase) {
    if (phase != ConnectionModel::Phase::Idle) m_failureKept = false;
  }
  void setOffline(bool offline) { m_offline = offline; }

 private:
  StatusPair m_pair = kIdle;
  bool m_offline = false;
  bool m_failure = false;
  bool m_failureKept = false;
};

}  // namespace tarvolo
