#pragma once

#include <QObject>
#include <QString>

namespace tarvolo {

// An editable single-line text value that the screen's text field edits.
class TextInput : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

 public:
  using QObject::QObject;
  const QString& text() const { return m_text; }
  void setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    emit textChanged();
  }
  void clear() { setText(QString()); }

 signals:
  void textChanged();

 private:
  QString m_text;
};

}  // namespace tarvolo
