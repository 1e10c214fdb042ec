#pragma once

#include <QtQml/qqml.h>

#include <QObject>

#include "state/home_page_state.h"
#include "state/screen_actions.h"
#include "state/text_input.h"

// The application's types as the screen's QML module knows them. They are
// made by the application, never by QML.
namespace tarvolo::screen_types {

struct HomePageStateType {
  Q_GADGET
  QML_FOREIGN(tarvolo::HomePageState)
  QML_NAMED_ELEMENT(HomePageState)
  QML_UNCREATABLE("The screen's state is made by the application.")
};

struct ScreenActionsType {
  Q_GADGET
  QML_FOREIGN(tarvolo::ScreenActions)
  QML_NAMED_ELEMENT(ScreenActions)
  QML_UNCREATABLE("The screen's actions are the application's.")
};

struct TextInputType {
  Q_GADGET
  QML_FOREIGN(tarvolo::TextInput)
  QML_NAMED_ELEMENT(TextInput)
  QML_UNCREATABLE("The text inputs belong to the screen's state.")
};

}  // namespace tarvolo::screen_types
