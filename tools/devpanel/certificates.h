#pragma once

#include <string>
#include <vector>

namespace devpanel {

struct CertificateFiles {
  std::string authority;    // the CA certificate clients are told to trust (PEM)
  std::string certificate;  // the server's certificate (PEM)
  std::string key;          // the server's private key (PEM, owner-only)
};

// Makes a new certificate authority and a server certificate it signs for
// the given host names and IP addresses, in `folder`. Throws
// std::runtime_error.
CertificateFiles makeCertificates(const std::string& folder, const std::vector<std::string>& hosts);

}  // namespace devpanel
