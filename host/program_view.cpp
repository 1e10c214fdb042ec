/*
 * Sets up the view ahead of the application, then fills it with the root QML once the application
 * supplies its state and actions.
 */
#include "program_view.h"

#include <QCoreApplication>
#include <QQmlEngine>
#include <cstdio>

#include "screens/screen_resources.h"

namespace tarvolo::host {

void setUpProgramView(QQuickView& view) {
  view.setTitle(QStringLiteral("Tarvolo"));
  view.setColor(QColor(0x07, 0x0B, 0x14));
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  view.setPosition(10, 10);
  view.resize(440, 860);
  view.engine()->addImportPath(QStringLiteral("qrc:/"));
  QObject::connect(view.engine(), &QQmlEngine::quit, QCoreApplication::instance(),
                   &QCoreApplication::quit);
}

void startRootView(QQuickView& view, FirstFrame& frame, HomePageState& state,
                   ScreenActions& actions) {
  // Set before the source, since loading creates the root object with these values.
  view.setInitialProperties({{QStringLiteral("home"), QVariant::fromValue<QObject*>(&state)},
                             {QStringLiteral("actions"), QVariant::fromValue<QObject*>(&actions)}});
  view.setSource(rootViewSource());
  // Still loading counts as failure too; the window then stays hidden and `frame` is never marked
  // by this call.
  if (view.status() != QQuickView::Ready) {
    for (const auto& error : view.errors())
      std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
    QCoreApplication::exit(1);
    return;
  }
  state.attach();
  showAtFirstFrame(view, &frame);
}

}  // namespace tarvolo::host
