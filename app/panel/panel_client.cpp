/*
 * Sends the panel's requests over one shared network manager and turns each answer into a JSON
 * object or a Failure. post() and fetchMeta() build a request with request(), wait in send() for
 * the reply or the deadline, then decode and parse the body. Replies in flight are kept in a list,
 * so abortAll() can end them and wake the coroutines that wait on them. The client, its network
 * manager and its clock must outlive the running calls.
 */
#include "panel/panel_client.h"

#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QSslCertificate>
#include <QStringDecoder>

#include "panel/panel_endpoints.h"
#include "platform/app_version.h"
#include "platform/coro/next_emission.h"
#include "platform/failure.h"

namespace tarvolo {
namespace {

// The limits cover the whole exchange, from sending to the last byte, not just a silence between
// bytes.
constexpr Milliseconds kPostLimit{18000};
constexpr Milliseconds kMetaLimit{12000};

const QString kServerFaultMessage =
    QStringLiteral("ارتباط موقت با سرور برقرار نشد. چند لحظه بعد دوباره تلاش کنید.");

// Parser errors are rethrown as Failure, so callers have one exception type to handle. Valid JSON
// such as [] or "ok" is refused too, because the readers look up members by name.
PanelClient::Json parseObject(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  try {
    PanelClient::Json answer = PanelClient::Json::parse(utf8.constBegin(), utf8.constEnd());
    if (!answer.is_object())
      throw Failure(QStringLiteral("type error: the panel's answer is not a JSON object"));
    return answer;
  } catch (const PanelClient::Json::exception& error) {
    throw Failure(QStringLiteral("format error: ") + QString::fromUtf8(error.what()));
  }
}

}  // namespace

PanelClient::PanelClient(QNetworkAccessManager& network, Clock& clock, const Settings& settings)
    : m_network(network), m_clock(clock), m_settings(settings) {}

// Built once and then reused, so a later change of the default configuration or of the authority
// file has no effect on this client.
const QSslConfiguration& PanelClient::tls() {
  if (!m_tls) {
    m_tls = QSslConfiguration::defaultConfiguration();
    if (!m_settings.trustedCaFile.isEmpty()) {
      // An extra authority is added to the system's; verification stays on.
      m_tls->addCaCertificates(QSslCertificate::fromPath(m_settings.trustedCaFile, QSsl::Pem));
    }
  }
  return *m_tls;
}

// The markers must stay in lower case, as they are sought in the lowered text: "SQLSTATE[HY000]"
// matches "sqlstate".
bool PanelClient::looksLikeInternalServerError(const QString& text) {
  static const char* const markers[] = {"sqlstate",
                                        "pdoexception",
                                        "mysqli",
                                        "stack trace",
                                        "uncaught",
                                        "syntax error",
                                        "connection refused",
                                        "server has gone away"};
  const QString lower = text.toLower();
  for (const char* marker : markers) {
    if (lower.contains(QLatin1String(marker))) return true;
  }
  return false;
}

// For `application/json; charset="utf-8"` the quotes are stripped and the UTF-8 decoder is used.
// With no charset, or one Qt does not know, JSON is read as UTF-8 and other types as Latin-1.
QString PanelClient::decodeBody(const QByteArray& body, const QByteArray& contentType) {
  const QList<QByteArray> parts = contentType.split(';');
  const QByteArray mime = parts.value(0).trimmed().toLower();
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray parameter = parts[i].trimmed();
    if (parameter.toLower().startsWith("charset=")) {
      QByteArray name = parameter.mid(8).trimmed();
      if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
        name = name.mid(1, name.size() - 2);
      QStringDecoder decoder(name.constData());
      if (decoder.isValid()) return decoder.decode(body);
    }
  }
  if (mime == "application/json") return QString::fromUtf8(body);
  return QString::fromLatin1(body);
}

void PanelClient::abortAll() {
  // The list is emptied before the loop because an abort can emit finished and resume a waiting
  // send(), whose caller may start a new request and change the list.
  const auto inFlight = std::exchange(m_inFlight, {});
  for (const QPointer<QNetworkReply>& reply : inFlight) {
    if (reply && !reply->isFinished()) reply->abort();
  }
}

QNetworkRequest PanelClient::request(const QString& path) {
  QNetworkRequest request(QUrl(m_settings.panelBaseUrl + path));
  request.setSslConfiguration(tls());
  // A redirect comes back as an ordinary answer instead of being followed, so the bearer token is
  // not carried to another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  return request;
}

QCoro::Task<PanelClient::Answer> PanelClient::send(QNetworkRequest request, QByteArray method,
                                                   QByteArray body, Milliseconds limit) {
  QPointer<QNetworkReply> reply =
      method == "GET" ? m_network.get(request) : m_network.post(request, body);
  // Clears the entries whose replies have since been deleted; the QPointer turns null by itself.
  m_inFlight.removeAll(nullptr);
  m_inFlight << reply;
  bool timedOut = false;
  // The callback writes to a local of this coroutine, so the timer must not outlive the frame.
  auto deadline = m_clock.startSingleShot(limit, [reply, &timedOut] {
    timedOut = true;
    if (reply) reply->abort();
  });
  // A reply that has already finished does not emit again, and waiting for it would last until the
  // deadline.
  if (!reply->isFinished()) {
    NextEmission finished(reply.data(), &QNetworkReply::finished);
    co_await finished;
  }
  deadline.reset();
  // Deletion waits for the event loop, so the reply can still be read below as long as no co_await
  // comes in between.
  reply->deleteLater();
  // Checked before the reply's error, since the abort at the deadline would otherwise be reported
  // as a plain cancellation.
  if (timedOut) throw Failure(QStringLiteral("time-out: the panel did not answer in time"));
  // An HTTP error status still brings its answer; a failure of the
  // connection (also one cut off in the middle of the body) brings none.
  const QNetworkReply::NetworkError error = reply->error();
  // Qt numbers content and server errors from ContentAccessDenied upward and connection errors
  // below it. A 404 therefore returns its body, while a connection closed halfway throws even
  // though a status had arrived.
  const bool httpStatus = error >= QNetworkReply::ContentAccessDenied &&
                          error != QNetworkReply::ProtocolFailure &&
                          !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull();
  if (error != QNetworkReply::NoError && !httpStatus) throw Failure(reply->errorString());
  co_return Answer{reply->readAll(),
                   reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
}

QCoro::Task<PanelClient::Json> PanelClient::post(QString path, Json body, QString bearer) {
  QNetworkRequest request = this->request(path);
  request.setRawHeader("Content-Type", "application/json");
  request.setRawHeader("X-TVL-App-Version", programVersion().toUtf8());
  request.setRawHeader("X-TVL-Platform", "windows");
  if (!bearer.isEmpty()) request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
  // Compact output; invalid UTF-8 is replaced by the substitute character instead of making dump()
  // throw.
  const std::string json = body.dump(-1, ' ', false, Json::error_handler_t::replace);

  const Answer answer =
      co_await send(request, "POST", QByteArray(json.data(), qsizetype(json.size())), kPostLimit);
  const QString text = decodeBody(answer.body, answer.contentType);
  if (text.trimmed().isEmpty()) throw Failure(QStringLiteral("پاسخ پنل خالی است."));
  Json object = parseObject(text);
  // Only "message" is examined. On a match "error" is overwritten too, so callers see one fixed
  // code in place of the panel's own.
  if (looksLikeInternalServerError(json_values::text(object, "message").value_or(QString()))) {
    object["error"] = "temporary_server_error";
    object["message"] = kServerFaultMessage.toStdString();
  }
  co_return object;
}

// Unlike post(), this has no separate check for an empty body, which fails in the parser as a
// format error, and it does not replace server faults in "message".
QCoro::Task<panel_replies::MetaReply> PanelClient::fetchMeta() {
  QNetworkRequest request = this->request(panel_endpoints::kAppMeta.path);
  request.setRawHeader("X-TVL-Platform", "windows");
  request.setRawHeader("X-TVL-App-Version", programVersion().toUtf8());
  const QByteArray method = panel_endpoints::kAppMeta.method;
  const Answer answer = co_await send(request, method, QByteArray(), kMetaLimit);
  co_return panel_replies::meta(parseObject(decodeBody(answer.body, answer.contentType)));
}

}  // namespace tarvolo
