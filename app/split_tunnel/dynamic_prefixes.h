#pragma once

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>
#include <limits>

#include "split_tunnel/ip_address.h"

namespace tarvolo {

// The host prefixes routed directly because of DNS answers: an ordered set
// that grows by batches. A batch is the answer's prefixes not seen before;
// they count as seen before their routes are made, so a second answer with
// the same address waits for nothing; a batch whose routes fail is
// forgotten again, so a later answer retries it.
class DynamicPrefixes {
 public:
  using BatchHandler = std::function<QCoro::Task<void>(QStringList batch)>;

  // Makes `handleBatch` route the new prefixes of `addresses`; its failure
  // is passed on after the batch has been forgotten. Once `limit` prefixes
  // are known, new ones are left out (see `limitReached`).
  QCoro::Task<void> add(QList<IpAddress> addresses, BatchHandler handleBatch,
                        qsizetype limit = std::numeric_limits<qsizetype>::max());
  void clear() {
    m_prefixes.clear();
    m_known.clear();
    m_limitReached = false;
  }
  const QStringList& prefixes() const { return m_prefixes; }
  bool contains(const IpAddress& address) const { return m_known.contains(hostPrefix(address)); }
  // True once a new prefix was left out for the limit, until `clear`.
  bool limitReached() const { return m_limitReached; }

 private:
  QStringList m_prefixes;
  QSet<QString> m_known;  // the same prefixes, for lookups
  bool m_limitReached = false;
};

}  // namespace tarvolo
