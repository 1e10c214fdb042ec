#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstring>

namespace tarvolo::testing {

// Collects, while it lives, the lines logged at debug level in one
// category (the other lines go where they went before). One at a time.
class DebugLines {
 public:
  explicit DebugLines(const char* category) : m_category(category) {
    current() = this;
    m_previous = qInstallMessageHandler(&DebugLines::handle);
  }
  ~DebugLines() {
    qInstallMessageHandler(m_previous);
    current() = nullptr;
  }
  DebugLines(const DebugLines&) = delete;
  DebugLines& operator=(const DebugLines&) = delete;

  const QStringList& lines() const { return m_lines; }

 private:
  static DebugLines*& current() {
    static DebugLines* capture = nullptr;
    return capture;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    DebugLines* self = current();
    if (self && type == QtDebugMsg && context.category &&
        std::strcmp(context.category, self->m_category) == 0) {
      self->m_lines << text;
      return;
    }
    if (self && self->m_previous) self->m_previous(type, context, text);
  }

  const char* m_category;
  QtMessageHandler m_previous = nullptr;
  QStringList m_lines;
};

}  // namespace tarvolo::testing
