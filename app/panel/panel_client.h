#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <optional>

#include "panel/panel_api.h"
#include "panel/panel_replies.h"
#include "platform/clock.h"
#include "platform/json_values.h"
#include "platform/settings.h"

namespace tarvolo {

// The panel's JSON API over HTTPS. One long-lived network access manager;
// every request has a total time limit on the injected clock.
class PanelClient final : public PanelApi {
 public:
  PanelClient(QNetworkAccessManager& network, Clock& clock, const Settings& settings);

  // POSTs `body` as JSON to the panel and gives the answer object, whatever
  // the HTTP status. Throws Failure on a transport failure or a time-out, an
  // empty answer ("پاسخ پنل خالی است."), or an answer that is not a JSON
  // object. A raw server fault in "message" is replaced by a fixed text.
  QCoro::Task<Json> post(QString path, Json body, QString bearer) override;
  QCoro::Task<Json> post(QString path, Json body) {
    return post(std::move(path), std::move(body), {});
  }

  // GETs the program's metadata and reads it (panel_replies::meta).
  QCoro::Task<panel_replies::MetaReply> fetchMeta();

  // Ends every request in flight (each fails as a transport failure), so
  // that no coroutine is left waiting when its owner goes.
  void abortAll();

  // True when a text reads like a raw server fault.
  static bool looksLikeInternalServerError(const QString& text);
  // The body as text, by the charset of its Content-Type.
  static QString decodeBody(const QByteArray& body, const QByteArray& contentType);

 private:
  struct Answer {
    QByteArray body;
    QByteArray contentType;
  };
  QCoro::Task<Answer> send(QNetworkRequest request, QByteArray method, QByteArray body,
                           Milliseconds limit);
  QNetworkRequest request(const QString& path);
  // The TLS settings of every request, made at the first: loading the TLS
  // library and the system's authorities waits until a request needs them.
  const QSslConfiguration& tls();

  QNetworkAccessManager& m_network;
  Clock& m_clock;
  Settings m_settings;
  std::optional<QSslConfiguration> m_tls;
  QList<QPointer<QNetworkReply>> m_inFlight;
};

}  // namespace tarvolo
