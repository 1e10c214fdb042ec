#pragma once

#include <QCoroTask>
#include <QString>

#include "platform/json_values.h"

namespace tarvolo {

// The panel's JSON API as the account's operations use it: the panel client
// in the product, a scripted panel in unit tests.
class PanelApi {
 public:
  using Json = json_values::Json;
  virtual ~PanelApi() = default;

  // POSTs `body` (members in their order) to `path`, with `bearer` as the
  // Authorization token when it is not empty, and gives the answer object
  // whatever the HTTP status. Throws Failure on a transport failure, a
  // time-out (the client's own limit), an empty answer or one that is not a
  // JSON object.
  virtual QCoro::Task<Json> post(QString path, Json body, QString bearer) = 0;
};

}  // namespace tarvolo
