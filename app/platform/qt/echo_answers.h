#pragma once

#include <QObject>

namespace tarvolo {

// Where a pinger tells its waiting requests of an answer: the request's
// key and its round trip in microseconds (negative: none came). Its own
// object, so that the awaited signal is a plain public one.
class EchoAnswers : public QObject {
  Q_OBJECT
 signals:
  void answered(int key, qint64 microseconds);
};

}  // namespace tarvolo
