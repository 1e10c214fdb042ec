/*
 * Builds the tunnel's parts and connects them by handing earlier members to the constructors of
 * later ones, ending with the backend and the bridge in front of it.
 */
#include "tunnel/tunnel_stack.h"

namespace tarvolo {

// Members are built in the order the header declares them, whatever the order here, so a new part
// must be declared after those it uses. The lambdas capture `this`, which ties them to this
// object's address; a copied or moved stack would leave them pointing at the old one.
TunnelStack::TunnelStack(Facilities f)
    : m_directory(f.environment),
      m_adminFiles(f.protectedFolders),
      m_log(m_adminFiles, f.clock),
      m_legacy(m_directory, m_adminFiles, m_log),
      m_powershell(f.processes, f.clock),
      m_download(f.network, f.clock, f.settings, m_adminFiles),
      m_tools({f.processes, m_powershell, f.clock, f.environment, f.programFolder,
               [this] { return m_download.downloadOfficialWireGuardInstaller(); },
               f.protectedFolders, [this] { return m_download.runtimeFolder(); },
               f.settings.installerSigner}),
      m_service(f.processes, f.clock),
      m_routes(m_powershell, m_adminFiles, m_log),
      m_resolver(m_powershell, m_log),
      m_forwarder(f.clock, m_routes, m_resolver, m_adminFiles, m_log),
      m_leftovers(f.processes, f.processHandles, m_powershell, f.clock, m_adminFiles),
      m_backend({f.clock, f.processes, m_tools, m_service, m_routes, m_resolver, m_forwarder,
                 m_leftovers, m_adminFiles, m_log, m_powershell}),
      m_bridge(m_backend) {}

}  // namespace tarvolo
