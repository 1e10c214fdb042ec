/*
 * Gathers the prefixes not yet known and has the handler route them as one batch.
 */
#include "split_tunnel/dynamic_prefixes.h"

namespace tarvolo {

QCoro::Task<void> DynamicPrefixes::add(QList<IpAddress> addresses, BatchHandler handleBatch,
                                       qsizetype limit) {
  QStringList batch;
  for (const IpAddress& address : addresses) {
    const QString prefix = hostPrefix(address);
    if (!m_known.contains(prefix)) {
      // Checked for each new prefix, so an answer can be taken in part.
      if (m_prefixes.size() >= limit) {
        m_limitReached = true;
        continue;
      }
      m_known.insert(prefix);
      m_prefixes << prefix;
      batch << prefix;
    }
  }
  if (batch.isEmpty()) co_return;
  try {
    co_await handleBatch(batch);
  } catch (...) {
    // Removed by value, since another call may have appended prefixes during the wait.
    for (const QString& prefix : batch) {
      m_prefixes.removeAll(prefix);
      m_known.remove(prefix);
    }
    throw;
  }
}

}  // namespace tarvolo
