#pragma once

#include <QCoroTask>
#include <QString>

#include "account/server_choices.h"
#include "state/home_page_state.h"
#include "store/local_store.h"

namespace tarvolo {

// The server and protocol choices of the options panel: they are only
// recorded, in the state and the store, for the next configuration request.
// Neither connects nor asks the panel. Both are refused while a connection
// exists or work is in progress, as their tabs are then disabled.
class ConnectionOptions {
 public:
  struct Dependencies {
    HomePageState& state;
    ServerChoices& servers;  // the choices' owner
    StoreOpener openStore;
  };

  explicit ConnectionOptions(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

  // True when the tabs take a choice now.
  bool choosable() const { return !m_deps.state.busy() && !m_deps.state.connection().connected(); }
  // Shows the mode at once, then stores it without waiting; the write's
  // failure is logged. Only "tcp", "udp" and "auto" are taken.
  void selectMode(const QString& mode);
  // Stores the server, then shows it (while the screen is shown). Throws
  // when the store cannot be written; nothing is shown then.
  QCoro::Task<void> selectServer(QString serverId);

 private:
  Dependencies m_deps;
};

}  // namespace tarvolo
