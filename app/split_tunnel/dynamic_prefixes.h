#pragma once

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>
#include <functional>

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
  // is passed on after the batch has been forgotten.
  QCoro::Task<void> add(QList<IpAddress> addresses, BatchHandler handleBatch);
  void clear() {
    m_prefixes.clear();
    m_known.clear();
  }
  const QStringList& prefixes() const { return m_prefixes; }

 private:
  QStringList m_prefixes;
  QSet<QString> m_known;  // the same prefixes, for lookups
};

}  // namespace tarvolo
