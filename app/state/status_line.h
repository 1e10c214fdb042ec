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
// was last found out of reach. The screen's state holds it
// (HomePageState::statusLine()); the owners of the connection's, the
// subscription's and the sign-in's models post to it.
//
// Each post is news or a finding:
//   News     the step or outcome of something under way, or an event: a
//            connect and its outcome, a sign-in step, a trial asked for,
//            the session ended, the panel out of reach at the start, the
//            account's pair after a sign-in or from the cache (show()).
//            Always shown.
//   Finding  what a check found (showFinding()): routine (the account
//            ready, the panel out of reach, the reconciliation finding no
//            tunnel), or an alert the user must see (the subscription gone,
//            the quota spent, the account blocked).
//
// The rule, all of it: only findings are ever dropped.
//   1. A finding is dropped while the connection is not idle (a connect, a
//      connection or a recovery is being told of). Only the subscription's
//      check posts findings then: the connection's own finding follows its
//      return to Idle.
//   2. A failure's pair (a connect or a recovery that failed) is kept
//      against routine findings; news and alerts replace it. It is kept
//      until another pair is shown, the connection leaves Idle, or the user
//      acts (userActed(): any of the screen's actions but the support
//      report's, which reads about the failure rather than moving on).
//   3. A post not shown is dropped, not kept for later: the line keeps the
//      pair shown until a post is shown. Whether the network is out of
//      reach is the latest word of any source.
//
// Why. Every pair used to be written in place by whichever module had
// news, so the last write won, with one exception: the subscription's
// check (its answer, its refusals, its failure) left the pair alone while
// the connection showed a connect, a connection or a recovery. Those
// guarded writes are the findings (rule 1). Rule 2 is the window's return
// to the foreground: it starts the subscription's check and the
// reconciliation, and on Windows the window loses and regains the focus
// around every elevation prompt and installer window, so their routine
// pairs replaced a failure's about a quarter of a second after it was
// shown, before anyone could read why the connect failed. Sequences that
// matter: the session ending while connected signs out first (the phase
// goes Idle) and its pair is news; a failed connect stays through a check
// that finds the account ready, and gives way to one that finds it
// exhausted; a sign-out's disconnect posts the connection's idle pair and
// the sign-out's own pair follows it; at the start the cache's pair comes
// before the reconciliation's, whose pair wins, and a check that answers
// later is dropped while the tunnel found running is shown, while the
// start's offline notice (news) is not.
class StatusLine {
 public:
  enum class Finding {
    Routine,  // asks nothing new of the user
    Alert,    // the user must see it
  };

  // The pair the line starts with, and the connection's idle pair when
  // nobody is signed in.
  static inline const StatusPair kIdle{QStringLiteral("آماده اتصال"),
                                       QStringLiteral("برای شروع وارد شوید.")};

  const StatusPair& pair() const { return m_pair; }
  bool offline() const { return m_offline; }
  // The pair shown tells of a failure (a connect or a recovery that failed):
  // the screen offers the support report beside it.
  bool failure() const { return m_failure; }

  // Shows `pair` as news; `failure`: it tells of a failed connect or
  // recovery, and is kept against routine findings (rule 2).
  void show(const StatusPair& pair, bool failure = false) {
    m_pair = pair;
    m_failure = failure;
    m_failureKept = failure;
  }
  // Shows `pair` as a finding of `kind`, unless the rule above drops it;
  // returns whether it is shown.
  bool showFinding(const StatusPair& pair, Finding kind = Finding::Routine) {
    if (!m_connectionIdle) return false;
    if (kind == Finding::Routine && m_failureKept) return false;
    show(pair);
    return true;
  }
  // The user acted: a failure's pair shown is no longer kept against
  // findings (it stays until a post is shown).
  void userActed() { m_failureKept = false; }
  // The connection entered `phase` (ConnectionModel::enter tells each
  // change).
  void connectionEntered(ConnectionModel::Phase phase) {
    m_connectionIdle = phase == ConnectionModel::Phase::Idle;
    if (!m_connectionIdle) m_failureKept = false;
  }
  void setOffline(bool offline) { m_offline = offline; }

 private:
  StatusPair m_pair = kIdle;
  bool m_offline = false;
  bool m_failure = false;
  bool m_failureKept = false;
  bool m_connectionIdle = true;
};

}  // namespace tarvolo
