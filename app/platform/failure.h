#pragma once

#include <QString>
#include <exception>
#include <string>

namespace tarvolo {

// An error carrying a text. Texts meant for the user are Persian sentences;
// platform errors pass their own text on unchanged.
class Failure : public std::exception {
 public:
  explicit Failure(QString text) : m_text(std::move(text)), m_utf8(m_text.toStdString()) {}
  const QString& text() const noexcept { return m_text; }
  const char* what() const noexcept override { return m_utf8.c_str(); }

 private:
  QString m_text;
  std::string m_utf8;
};

// The text of whatever was thrown, for places that report every failure.
QString failureText(const std::exception_ptr& error);

}  // namespace tarvolo
