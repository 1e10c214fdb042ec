/*
 * Answers sign-in, trial and WireGuard configuration requests with JSON, keeping accounts,
 * sessions, pending codes, setup tokens and assigned addresses in member maps. A new number goes
 * through authStart, authVerify and setPin in that order, each step needing what the one before
 * stored or returned. Both setPin and login end in signInReply, which issues the session token
 * that activateTrial and wireguardConfig use to find the account again. The request handlers lock
 * m_mutex, while helpers such as accountFor, byToken, noteMembers, smsAllowed and clientAddress
 * rely on their caller holding it. Refusals are ordinary replies with "ok" false.
 */
#include "accounts.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <regex>

namespace devpanel {
namespace {

// planFromName casts a position in this array straight to Plan, so the order must follow the
// enum's values, and an added name also needs the loop bound there raised.
const char* const kPlanNames[] = {"none", "trial",     "gift",   "gift_plan",
                                  "paid", "exhausted", "blocked"};
constexpr long long kGiB = 1024LL * 1024 * 1024;
// At most this many SMS codes to one number within the window.
constexpr size_t kSmsPerWindow = 5;
// The window slides: with five codes sent at minutes 0 to 4, a sixth is refused until just after
// minute 10, when the first one drops out.
constexpr std::chrono::minutes kSmsWindow{10};

// Two digits per byte, high half first, so the text is twice as long as the count: 16 bytes give
// 32 characters.
std::string randomHex(int bytes) {
  std::vector<unsigned char> buffer(bytes);
  RAND_bytes(buffer.data(), bytes);
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : buffer) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// Returns the 32-byte derived key as 64 hex digits. The salt goes in as its text, not decoded, so
// the stored form can be fed back unchanged. The iteration count is not part of the stored string;
// changing it makes hashes made earlier stop matching.
std::string pbkdf2(const std::string& pin, const std::string& salt) {
  unsigned char out[32];
  PKCS5_PBKDF2_HMAC(pin.data(), int(pin.size()),
                    reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()), 100000,
                    EVP_sha256(), sizeof out, out);
  std::string hex;
  static const char digits[] = "0123456789abcdef";
  for (unsigned char b : out) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// Stored as scheme, salt and hash separated by dollar signs. Both later parts are hex and cannot
// contain the separator pinMatches cuts at.
std::string hashPin(const std::string& pin) {
  const std::string salt = randomHex(16);
  return "pbkdf2-sha256$" + salt + "$" + pbkdf2(pin, salt);
}

// Derives the hash again from the given PIN and the stored salt. A stored value with fewer than
// two separators, such as an empty one, never matches.
bool pinMatches(const std::string& pin, const std::string& stored) {
  const auto first = stored.find('$');
  const auto second = stored.find('$', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  const std::string expected = stored.substr(second + 1);
  const std::string actual = pbkdf2(pin, stored.substr(first + 1, second - first - 1));
  // CRYPTO_memcmp takes the same time wherever the bytes differ. It covers the shorter length so
  // that neither string is read past its end; the size check then rejects a mere prefix.
  return CRYPTO_memcmp(expected.data(), actual.data(), std::min(expected.size(), actual.size())) ==
             0 &&
         expected.size() == actual.size();
}

// A missing member and one of another type both read as empty, so a PIN sent as the number 1234
// rather than a string ends as invalid_pin.
std::string text(const Json& request, const char* name) {
  auto it = request.find(name);
  return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Json failure(const char* error, const std::string& message) {
  return Json{{"ok", false}, {"error", error}, {"message", message}};
}

// Only a JSON true counts; the string "true" or the number 1 reads as false.
bool flag(const Json& request, const char* name) {
  auto it = request.find(name);
  return it != request.end() && it->is_boolean() && it->get<bool>();
}

Json memberNames(const Json& request) {
  Json names = Json::array();
  for (auto it = request.begin(); it != request.end(); ++it) names.push_back(it.key());
  return names;
}

// A 32-byte key has 256 bits: 42 base64 characters carry 252, and the 43rd carries the last 4 with
// two zero bits. That leaves 16 possible characters in that place, followed by one padding sign.
bool isWireGuardKey(const std::string& key) {
  static const std::regex pattern("^[A-Za-z0-9+/]{42}[AEIMQUYcgkosw048]=$");
  return std::regex_match(key, pattern);
}

std::string isoDay(int daysFromNow) {
  const time_t when = time(nullptr) + time_t(daysFromNow) * 86400;
  char buffer[32];
  strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", localtime(&when));
  return buffer;
}

}  // namespace

std::optional<Plan> planFromName(const std::string& name) {
  for (int i = 0; i < 7; ++i) {
    if (name == kPlanNames[i]) return Plan(i);
  }
  return std::nullopt;
}

std::vector<WireGuardServer> defaultServers() {
  // Keys of servers nobody runs: configurations are complete, handshakes
  // need real servers (--servers).
  return {{"s1", "Frankfurt", "198.18.1.2:51820",
           "5Z+UX64LUB4iYwbcRNQT5t7U6LXA3bQozPctMkbvax4=", "198.18.1.2", "198.19.77.0/24", ""},
          {"s2", "Amsterdam", "198.18.1.2:51821",
           "XDWBcENBpUJC6/BDPV48dJUmW+awAedZLZAnIJnOHXI=", "198.18.1.2", "198.19.78.0/24", ""},
          {"s3", "Istanbul", "198.18.1.2:51822",
           "Ztdg3HTqL+FdsUwCev4AnC3pvyCWhH7DS3KXZ0biJiI=", "198.18.1.2", "198.19.79.0/24", ""}};
}

// Creates the account on first use. Id 0 marks an entry not yet filled in, so m_nextId must never
// hand out 0.
Account& Accounts::accountFor(const std::string& mobile) {
  Account& account = m_accounts[mobile];
  if (account.id == 0) {
    account.id = m_nextId++;
    account.mobile = mobile;
  }
  return account;
}

// Goes from token to mobile number to account. The pointer leads into m_accounts, so use it only
// while m_mutex is held.
Account* Accounts::byToken(const std::string& token) {
  auto session = m_sessions.find(token);
  if (token.empty() || session == m_sessions.end()) return nullptr;
  auto account = m_accounts.find(session->second);
  return account == m_accounts.end() ? nullptr : &account->second;
}

// Chooses how a number signs in: one that already has a PIN is sent to login, while a new number
// or a reset gets a code for authVerify.
Json Accounts::authStart(const Json& request) {
  const std::string mobile = text(request, "mobile");
  if (!std::regex_match(mobile, std::regex("^09[0-9]{9}$"))) {
    return failure("invalid_mobile", "شماره موبایل معتبر نیست.");
  }
  const bool reset = text(request, "purpose") == "reset";
  std::lock_guard lock(m_mutex);
  noteMembers(mobile, "/api/app-auth-start", request);
  auto existing = m_accounts.find(mobile);
  // An account created by setPlan has no PIN yet, so it still registers by code.
  if (!reset && existing != m_accounts.end() && !existing->second.pinHash.empty()) {
    return Json{{"ok", true}, {"mode", "password"}, {"message", "رمز عبور را وارد کنید."}};
  }
  if (!smsAllowed(mobile)) {
    return failure("rate_limited", "تعداد درخواست بیش از حد است؛ چند دقیقه دیگر تلاش کنید.");
  }
  unsigned int number = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&number), sizeof number);
  char code[8];
  // Padded to six digits, so 42 becomes "000042"; authVerify compares text, and the leading zeros
  // count.
  std::snprintf(code, sizeof code, "%06u", number % 1000000);
  const std::string purpose = reset ? "reset" : "register";
  // Replaces an earlier code for this number and starts its attempts at zero, so only the latest
  // code works.
  m_pending[mobile] = Pending{code, purpose, 0};
  std::cerr << "SMS to " << mobile << ": code " << code << std::endl;
  return Json{
      {"ok", true}, {"mode", "otp"}, {"purpose", purpose}, {"message", "کد تایید ارسال شد."}};
}

Json Accounts::authVerify(const Json& request) {
  const std::string mobile = text(request, "mobile");
  std::lock_guard lock(m_mutex);
  noteMembers(mobile, "/api/app-auth-verify", request);
  auto pending = m_pending.find(mobile);
  if (pending == m_pending.end()) return failure("no_pending_code", "ابتدا شماره را وارد کنید.");
  // Counted before the comparison: five tries are judged, and the sixth discards the code even if
  // it is right.
  if (++pending->second.attempts > 5) {
    m_pending.erase(pending);
    return failure("too_many_attempts", "تعداد تلاش بیش از حد مجاز است.");
  }
  // A code serves the purpose it was sent for only.
  if (text(request, "code") != pending->second.code ||
      text(request, "purpose") != pending->second.purpose) {
    // The pending entry stays, with its raised count, so the user can try again.
    return failure("invalid_code", "کد تایید نامعتبر است.");
  }
  const std::string setupToken = randomHex(24);
  // The token carries the verified number, and setPin takes the number from here instead of from
  // the request.
  m_setupTokens[setupToken] = {mobile, pending->second.purpose};
  m_pending.erase(pending);
  return Json{{"ok", true}, {"setup_token", setupToken}};
}

Json Accounts::setPin(const Json& request, const Json& app) {
  const std::string pin = text(request, "pin");
  // Checked before the setup token is looked up, so a mistyped PIN does not use the token up.
  if (!std::regex_match(pin, std::regex("^[0-9]{4}$")) || pin != text(request, "pin_confirm")) {
    return failure("invalid_pin", "رمز باید ۴ رقم باشد و تکرار آن یکسان باشد.");
  }
  std::lock_guard lock(m_mutex);
  auto setup = m_setupTokens.find(text(request, "setup_token"));
  if (setup == m_setupTokens.end())
    return failure("invalid_setup_token", "مهلت انتخاب رمز تمام شده است.");
  Account& account = accountFor(setup->second.first);
  noteMembers(account.mobile, "/api/app-set-pin", request);
  account.pinHash = hashPin(pin);
  // Erased only after the number was read through this iterator; the token then works once.
  m_setupTokens.erase(setup);
  return signInReply(account, app);
}

Json Accounts::login(const Json& request, const Json& app) {
  std::lock_guard lock(m_mutex);
  noteMembers(text(request, "mobile"), "/api/app-login", request);
  auto account = m_accounts.find(text(request, "mobile"));
  // Unknown number, account without a PIN and wrong PIN all get the same answer.
  if (account == m_accounts.end() || account->second.pinHash.empty() ||
      !pinMatches(text(request, "password"), account->second.pinHash)) {
    return failure("invalid_credentials", "شماره یا رمز عبور اشتباه است.");
  }
  return signInReply(account->second, app);
}

// Adds a session without ending earlier ones, so an account can hold several tokens at once.
Json Accounts::signInReply(Account& account, const Json& app) {
  const std::string token = randomHex(32);
  m_sessions[token] = account.mobile;
  const bool active = account.plan != Plan::None && account.plan != Plan::Exhausted &&
                      account.plan != Plan::Blocked;
  return Json{{"ok", true},
              {"token", token},
              {"user", {{"id", account.id}, {"mobile", account.mobile}}},
              {"app", app},
              {"purchase_url", "/tarvolo/app-buy"},
              {"subscription", subscription(account)},
              {"has_active_subscription", active},
              {"trial_allowed", !account.trialUsed && account.plan != Plan::Blocked}};
}

// An exhausted plan is described just like a paid one; the difference shows in quota and in
// has_active_subscription.
Json Accounts::subscription(const Account& account) const {
  switch (account.plan) {
    case Plan::None:
    case Plan::Blocked:
      return Json::object();
    case Plan::Trial:
      return Json{{"source", "trial"}, {"plan_id", nullptr}, {"end_at", account.endAt}};
    case Plan::Gift:
      return Json{{"source", "gift"}, {"plan_id", 0}, {"end_at", account.endAt}};
    case Plan::GiftWithPlan:
      return Json{{"source", "gift"}, {"plan_id", 7}, {"end_at", account.endAt}};
    case Plan::Paid:
    case Plan::Exhausted:
      return Json{{"source", "paid"}, {"plan_id", 12}, {"end_at", account.endAt}};
  }
  return Json::object();
}

// A limit of zero gives an empty object and keeps the division below from being reached. With 3 of
// 50 GiB used, 47 GiB remain and percent is 6; use beyond the limit reports 0 remaining and 100
// percent.
Json Accounts::quota(const Account& account) const {
  if (account.quotaLimit <= 0) return Json::object();
  const long long remaining = std::max(0LL, account.quotaLimit - account.quotaUsed);
  const double percent = 100.0 * double(account.quotaUsed) / double(account.quotaLimit);
  return Json{{"limit_bytes", account.quotaLimit},
              {"used_bytes", account.quotaUsed},
              {"remaining_bytes", remaining},
              {"percent", std::min(100.0, percent)},
              {"exceeded", account.quotaUsed >= account.quotaLimit}};
}

Json Accounts::serverList() const {
  Json list = Json::array();
  for (const WireGuardServer& server : m_servers)
    list.push_back({{"server_id", server.id}, {"server_name", server.name}});
  return list;
}

// The token must come both as the bearer and in the request body, and the two must agree.
Json Accounts::activateTrial(const std::string& bearer, const Json& request) {
  std::lock_guard lock(m_mutex);
  Account* account = byToken(bearer);
  if (!account || text(request, "token") != bearer) {
    return failure("unauthorized", "نشست منقضی شده است.");
  }
  noteMembers(account->mobile, "/api/app-activate-trial", request);
  if (account->plan == Plan::Blocked) return failure("blocked", "حساب شما مسدود شده است.");
  if (account->trialUsed) return failure("trial_used", "اشتراک تست قبلاً استفاده شده است.");
  // Nothing here clears this again, so an account gets one trial even if setPlan changes its plan
  // later.
  account->trialUsed = true;
  account->plan = Plan::Trial;
  account->endAt = isoDay(1);
  account->quotaLimit = kGiB;
  account->quotaUsed = 0;
  return Json{
      {"ok", true}, {"message", "اشتراک تست فعال شد."}, {"subscription", subscription(*account)}};
}

bool Accounts::setPlan(const std::string& mobile, Plan plan) {
  std::lock_guard lock(m_mutex);
  Account& account = accountFor(mobile);
  account.plan = plan;
  account.endAt = plan == Plan::None || plan == Plan::Blocked ? "-" : isoDay(30);
  account.quotaLimit = plan == Plan::None ? 0 : 50 * kGiB;
  // Exhausted sets use equal to the limit, which quota reports as exceeded. For None the limit is
  // 0, so this figure is not reported.
  account.quotaUsed = plan == Plan::Exhausted ? 50 * kGiB : 3 * kGiB;
  if (plan == Plan::Trial) account.trialUsed = true;
  return true;
}

// Accounts, PINs and pending codes stay; users only have to sign in again.
void Accounts::endSessions() {
  std::lock_guard lock(m_mutex);
  m_sessions.clear();
}

// Empty once authVerify has accepted the code or discarded it after too many attempts.
std::optional<std::string> Accounts::lastCode(const std::string& mobile) const {
  std::lock_guard lock(m_mutex);
  auto pending = m_pending.find(mobile);
  if (pending == m_pending.end()) return std::nullopt;
  return pending->second.code;
}

// Gives a key the same address on a server each time it asks, so the peer is set up only on the
// first request. Returns nothing when the server's 253 host numbers are used up.
std::optional<std::string> Accounts::clientAddress(const WireGuardServer& server,
                                                   const std::string& publicKey) {
  auto known = m_addresses.find(server.id + "/" + publicKey);
  if (known != m_addresses.end()) return known->second;
  // Host numbers 2 to 254 of the server's /24, each given once.
  unsigned& next = m_nextHost[server.id];
  // A server seen for the first time has a zero here from the map.
  if (next == 0) next = 2;
  if (next > 254) return std::nullopt;
  const std::string base = server.subnet.substr(0, server.subnet.rfind('.'));
  const std::string address = base + "." + std::to_string(next++);
  m_addresses[server.id + "/" + publicKey] = address;
  if (!server.interface.empty()) {
    // Started directly, no shell; the key was checked to be plain base64.
    const pid_t child = fork();
    if (child == 0) {
      const std::string allowed = address + "/32";
      execlp("wg", "wg", "set", server.interface.c_str(), "peer", publicKey.c_str(), "allowed-ips",
             allowed.c_str(), static_cast<char*>(nullptr));
      // Reached only if execlp fails; _exit ends the child without running the parent's exit
      // handlers or flushing its copied buffers.
      _exit(127);
    }
    int status = 0;
    // Waits so that the child is reaped and wg has ended before the reply. After a failed fork the
    // -1 must not reach waitpid, where it means any child.
    if (child > 0) waitpid(child, &status, 0);
  }
  return address;
}

// Appends the path and member names of a request, not their values, to the number's history for
// record.
void Accounts::noteMembers(const std::string& mobile, const char* path, const Json& request) {
  if (mobile.empty()) return;
  Json& seen = m_membersSeen[mobile];
  if (!seen.is_array()) seen = Json::array();
  seen.push_back({{"path", path}, {"members", memberNames(request)}});
}

Json Accounts::record(const std::string& mobile) const {
  std::lock_guard lock(m_mutex);
  auto seen = m_membersSeen.find(mobile);
  auto account = m_accounts.find(mobile);
  Json tokens = Json::array();
  // Sessions are keyed by token, so finding a number's tokens means going through them all.
  for (const auto& [token, owner] : m_sessions) {
    if (owner == mobile) tokens.push_back(token);
  }
  return Json{{"public_key", account == m_accounts.end() ? "" : account->second.publicKey},
              {"requests", seen == m_membersSeen.end() ? Json::array() : seen->second},
              {"tokens", tokens}};
}

// Checks and counts in one step: a true result uses up a place in the window, while a refusal is
// not recorded and does not lengthen the wait.
bool Accounts::smsAllowed(const std::string& mobile) {
  const auto now = std::chrono::steady_clock::now();
  auto& sent = m_smsSent[mobile];
  while (!sent.empty() && now - sent.front() > kSmsWindow) sent.pop_front();
  if (sent.size() >= kSmsPerWindow) return false;
  sent.push_back(now);
  return true;
}

// Checks session, plan and key in that order, then answers with the account's state, and adds one
// configuration per chosen server unless validate_only is set.
Json Accounts::wireguardConfig(const std::string& token, const Json& request, const Json& app,
                               const Json& windows, bool windowsPresent) {
  std::lock_guard lock(m_mutex);
  Account* account = byToken(token);
  if (!account || text(request, "token") != token)
    return failure("unauthorized", "نشست منقضی شده است.");
  noteMembers(account->mobile, "/api/wireguard-config", request);
  const bool validateOnly = flag(request, "validate_only");
  if (account->plan == Plan::Blocked) return failure("blocked", "حساب شما مسدود شده است.");
  if (account->plan == Plan::None) {
    Json answer = failure("no_active_subscription", "اشتراک فعالی ندارید.");
    answer["trial_allowed"] = !account->trialUsed;
    return answer;
  }
  // An exhausted plan is still a plan: the check reports its quota; only
  // configurations are refused.
  if (account->plan == Plan::Exhausted && !validateOnly) {
    Json answer = failure("quota_exceeded", "حجم اشتراک تمام شده است.");
    answer["quota"] = quota(*account);
    return answer;
  }
  const std::string publicKey = text(request, "public_key");
  if (!isWireGuardKey(publicKey)) return failure("invalid_public_key", "کلید عمومی نامعتبر است.");
  // Also stored for validate_only requests; record reports the latest key.
  account->publicKey = publicKey;

  Json answer{{"ok", true},
              {"app", app},
              {"subscription", subscription(*account)},
              {"quota", quota(*account)},
              {"trial_allowed", !account->trialUsed},
              {"available_servers", serverList()}};
  if (validateOnly) return answer;

  const std::string selected = text(request, "selected_server");
  Json configs = Json::array();
  for (const WireGuardServer& server : m_servers) {
    // Empty or "auto" takes every server. An id that matches none leaves the list empty, with "ok"
    // still true.
    if (selected != "auto" && !selected.empty() && selected != server.id) continue;
    const std::optional<std::string> address = clientAddress(server, publicKey);
    // One full server refuses the whole request; addresses already given in this loop stay
    // assigned and are found again next time.
    if (!address) return failure("server_unavailable", "ظرفیت سرور تکمیل است.");
    // The request brings only the public key, so the private key line holds a placeholder for the
    // receiver to fill in.
    const std::string config =
        "[Interface]\nPrivateKey = __CLIENT_PRIVATE_KEY__\nAddress = " + *address +
        "/32\nDNS = " + server.dns + "\n\n[Peer]\nPublicKey = " + server.publicKey +
        "\nAllowedIPs = 0.0.0.0/0, ::/0\nEndpoint = " + server.endpoint +
        "\nPersistentKeepalive = 25\n";
    configs.push_back({{"server_id", server.id},
                       {"server_name", server.name},
                       {"exit_ip", server.exitIp},
                       {"config", config}});
  }
  answer["servers"] = configs;
  // Left out entirely, not sent as null, when the caller has no such data.
  if (windowsPresent) answer["windows"] = windows;
  return answer;
}

}  // namespace devpanel
