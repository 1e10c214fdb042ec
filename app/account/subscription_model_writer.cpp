#include "account/subscription_model_writer.h"

namespace tarvolo {

void SubscriptionModelWriter::clearQuota() {
  m_model.quotaLimitBytes = 0;
  m_model.quotaUsedBytes = 0;
  m_model.quotaRemainingBytes = 0;
  m_model.quotaPercent = 0;
  m_model.quotaExceeded = false;
}

}  // namespace tarvolo
