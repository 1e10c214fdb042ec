#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace devpanel {

using Json = nlohmann::ordered_json;

// What an account has: nothing, a trial, a gift (with or without a plan),
// a paid plan, a plan whose quota is used up, or a blocked account.
enum class Plan { None, Trial, Gift, GiftWithPlan, Paid, Exhausted, Blocked };
std::optional<Plan> planFromName(const std::string& name);

struct Account {
  long long id = 0;
  std::string mobile;
  std::string pinHash;  // salted PBKDF2; the PIN itself is never kept
  Plan plan = Plan::None;
  bool trialUsed = false;
  long long quotaLimit = 0;
  long long quotaUsed = 0;
  std::string endAt = "-";
  std::string publicKey;  // the last key the client asked configurations for
};

// A WireGuard server the panel hands configurations for.
struct WireGuardServer {
  std::string id;
  std::string name;
  std::string endpoint;   // HOST:PORT
  std::string publicKey;  // the server's key, base64
  std::string exitIp;
  std::string subnet;           // client addresses come from here, e.g. 198.19.77.0/24
  std::string interface;        // when set, each client key becomes a peer of it (wg set)
  std::string dns = "1.1.1.1";  // the configurations' DNS server
};

// Accounts, sign-in state and sessions of the development panel, shared by
// the server's worker threads.
class Accounts {
 public:
  explicit Accounts(std::vector<WireGuardServer> servers) : m_servers(std::move(servers)) {}

  Json authStart(const Json& request);
  Json authVerify(const Json& request);
  Json setPin(const Json& request, const Json& app);
  Json login(const Json& request, const Json& app);
  // The token comes in the body and as bearer; the two must agree.
  Json activateTrial(const std::string& bearer, const Json& request);
  Json wireguardConfig(const std::string& token, const Json& request, const Json& app,
                       const Json& windows, bool windowsPresent);

  std::optional<std::string> lastCode(const std::string& mobile) const;
  // What each request of the account carried: the path and the body's
  // member names, in order (never their values).
  // The account's record as tests may see it: the public key its client
  // last sent, each request's path and member names, and the session
  // tokens it holds (so tests can look for them where they must not be).
  Json record(const std::string& mobile) const;
  bool setPlan(const std::string& mobile, Plan plan);
  void endSessions();

 private:
  Json signInReply(Account& account, const Json& app);
  Json subscription(const Account& account) const;
  Json quota(const Account& account) const;
  Json serverList() const;
  Account* byToken(const std::string& token);
  Account& accountFor(const std::string& mobile);
  // The client's tunnel address on `server`, one per key and never given
  // to another; nothing when the server's subnet is used up.
  std::optional<std::string> clientAddress(const WireGuardServer& server,
                                           const std::string& publicKey);
  void noteMembers(const std::string& mobile, const char* path, const Json& request);
  // Counts an SMS to `mobile`; false when too many went out lately.
  bool smsAllowed(const std::string& mobile);

  mutable std::mutex m_mutex;
  std::vector<WireGuardServer> m_servers;
  std::map<std::string, Account> m_accounts;  // by mobile
  struct Pending {
    std::string code;
    std::string purpose;
    int attempts = 0;
  };
  std::map<std::string, Pending> m_pending;  // by mobile
  std::map<std::string, std::pair<std::string, std::string>>
      m_setupTokens;                               // token -> mobile, purpose
  std::map<std::string, std::string> m_sessions;   // token -> mobile
  std::map<std::string, std::string> m_addresses;  // server/public key -> client address
  std::map<std::string, unsigned> m_nextHost;      // server -> next host number
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> m_smsSent;
  std::map<std::string, Json> m_membersSeen;  // mobile -> [{path, members}]
  long long m_nextId = 1000;
};

std::vector<WireGuardServer> defaultServers();

}  // namespace devpanel
