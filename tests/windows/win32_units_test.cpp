// The Win32 pieces under wine (or Windows): text at the process's edges,
// per-user data protection, the window's look and the forwarder's socket.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/admin_folder.h"
#include "platform/windows/child_process.h"
#include "platform/windows/data_protection.h"
#include "platform/windows/failure_message.h"
#include "platform/windows/file_hold.h"
#include "platform/windows/held_process.h"
#include "platform/windows/icmp_echo.h"
#include "platform/windows/ip_helper_network.h"
#include "platform/windows/known_folders.h"
#include "platform/windows/process_elevation.h"
#include "platform/windows/tcp_listener.h"
#include "platform/windows/udp_socket.h"
#include "platform/windows/win32_text.h"
#include "platform/windows/window_look.h"

namespace tarvolo::win32 {
namespace {

using Strings = std::vector<std::string>;

TEST(CommandLine, SplitLikeWindowsWithoutTheProgramAndInUtf8) {
  const std::pair<const wchar_t*, Strings> cases[] = {
      {L"Tarvolo.exe", {}},
      {L"\"C:\\Program Files\\Tarvolo\\Tarvolo.exe\" --a b", {"--a", "b"}},
      {L"t.exe \"two words\" x\\\"y \"end\\\\\"", {"two words", "x\"y", "end\\"}},
      {L"t.exe \u0633\u0644\u0627\u0645 caf\u00e9", {"\u0633\u0644\u0627\u0645", "caf\u00e9"}},
      {L"t.exe \U0001F3AE", {"\U0001F3AE"}},
      // A lone surrogate cannot be converted: that argument alone is empty.
      {L"t.exe a\xD800z next", {"", "next"}},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(commandLineArguments(line), expected);
  }
  EXPECT_TRUE(commandLineArguments(nullptr).empty());
}

TEST(CommandLine, AnArgumentIsReadUpTo32767Units) {
  const std::wstring line = L"t.exe " + std::wstring(40000, L'x');
  const Strings arguments = commandLineArguments(line.c_str());
  ASSERT_EQ(arguments.size(), 1u);
  EXPECT_EQ(arguments[0], std::string(kMaxArgumentUnits, 'x'));
  EXPECT_EQ(utf16ToUtf8(L"ab\0cd"), "ab");
}

TEST(ConsoleOutput, DecodedInTheOemCodePageNotTheAnsiOne) {
  // "René" as a console program writes it in code page 437.
  const std::string bytes = "C:\\Users\\Ren\x82\\wg.exe";
  EXPECT_EQ(consoleOutputToUtf8(bytes, 437), "C:\\Users\\Ren\u00e9\\wg.exe");
  EXPECT_EQ(consoleOutputToUtf8(bytes), consoleOutputToUtf8(bytes, GetOEMCP()));
  if (GetOEMCP() != GetACP()) {
    EXPECT_NE(consoleOutputToUtf8(bytes), consoleOutputToUtf8(bytes, CP_ACP));
  }
  // A Persian error text of a console program in the Arabic OEM page (720).
  EXPECT_EQ(consoleOutputToUtf8("\xab\xe9\x9f\xea", 720), "\u0633\u0644\u0627\u0645");
  EXPECT_EQ(consoleOutputToUtf8(""), "");
}

TEST(DataProtection, RoundTripAndAnythingElseReadsAsAbsent) {
  using namespace std::string_literals;
  const std::string secret = "token-\u0633\u0644\u0627\u0645\0tail"s;
  const auto sealed = protectForUser(secret);
  ASSERT_TRUE(sealed.has_value());
  EXPECT_EQ(sealed->find("token-"), std::string::npos) << "not in the clear";
  EXPECT_NE(*protectForUser(secret), *sealed) << "a new form each time";
  EXPECT_EQ(unprotectForUser(*sealed), secret);

  // A changed byte of the signature at the end of the value. (wine's data
  // protection does not check some header bytes; Windows checks them all.)
  for (size_t from_end : {1, 24}) {
    std::string tampered = *sealed;
    tampered[tampered.size() - from_end] ^= 0x5a;
    EXPECT_EQ(unprotectForUser(tampered), std::nullopt) << from_end;
  }
  EXPECT_EQ(unprotectForUser(sealed->substr(0, sealed->size() - 4)), std::nullopt);
  EXPECT_EQ(unprotectForUser("not protected at all"), std::nullopt);
  EXPECT_EQ(unprotectForUser(""), std::nullopt);
}

// A registry key of the test's own that stands for the user's hive.
class ThemeValue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TarvoloTest", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &root, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegCloseKey(root);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TarvoloTest");
  }
  void set(DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(root, kThemeKey, kLightThemeValue, type, data, size), ERROR_SUCCESS);
  }
  HKEY root = nullptr;
};

TEST_F(ThemeValue, LightDarkOrUnreadable) {
  EXPECT_EQ(appsUseLightTheme(root), std::nullopt) << "no value";
  const DWORD dark = 0, light = 1, other = 7;
  set(REG_DWORD, &dark, sizeof dark);
  EXPECT_EQ(appsUseLightTheme(root), false);
  set(REG_DWORD, &light, sizeof light);
  EXPECT_EQ(appsUseLightTheme(root), true);
  set(REG_DWORD, &other, sizeof other);
  EXPECT_EQ(appsUseLightTheme(root), true);
  const wchar_t text[] = L"0";
  set(REG_SZ, text, sizeof text);
  EXPECT_EQ(appsUseLightTheme(root), std::nullopt) << "not a DWORD";
}

TEST(WindowLook, StylesAndScale) {
  EXPECT_EQ(kHostWindowStyle & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            DWORD(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  EXPECT_EQ(kHostWindowStyle & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
  EXPECT_EQ(kChildCreationFlags & CREATE_NO_WINDOW, DWORD(CREATE_NO_WINDOW));
  EXPECT_EQ(kChildCreationFlags & (CREATE_NEW_CONSOLE | DETACHED_PROCESS), 0u);

  const std::pair<UINT, WindowRect> cases[] = {
      {96, {10, 10, 440, 860}},   {120, {12, 12, 550, 1075}}, {144, {15, 15, 660, 1290}},
      {168, {17, 17, 770, 1505}}, {0, {10, 10, 440, 860}},
  };
  for (const auto& [dpi, expected] : cases) {
    const WindowRect r = scaledWindowRect({10, 10, 440, 860}, dpi);
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}),
              (std::vector<int>{expected.x, expected.y, expected.width, expected.height}))
        << dpi;
  }
}

LRESULT CALLBACK fixedFrameProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  keepFixedFrame(message, w, l);
  return DefWindowProcW(window, message, w, l);
}

// Real windows, their style set again as a toolkit does when the window's
// flags change: the one whose procedure keeps the fixed frame loses the
// sizing border and the maximise box, a plain one keeps them.
TEST(WindowLook, AFixedFrameStaysFixedWhenTheStyleIsSetAgain) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW fixedClass{};
  fixedClass.lpfnWndProc = fixedFrameProcedure;
  fixedClass.hInstance = instance;
  fixedClass.lpszClassName = L"FixedFrameTest";
  ASSERT_NE(RegisterClassW(&fixedClass), 0);
  WNDCLASSW plainClass = fixedClass;
  plainClass.lpfnWndProc = DefWindowProcW;
  plainClass.lpszClassName = L"PlainFrameTest";
  ASSERT_NE(RegisterClassW(&plainClass), 0);

  auto styleAfterReset = [&](const wchar_t* className) {
    HWND window = CreateWindowExW(0, className, L"Tarvolo", kHostWindowStyle, 10, 10, 440, 860,
                                  nullptr, nullptr, instance, nullptr);
    EXPECT_NE(window, nullptr);
    SetWindowLongPtrW(window, GWL_STYLE, WS_OVERLAPPEDWINDOW);
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    const DWORD style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
    DestroyWindow(window);
    return style;
  };
  const DWORD fixed = styleAfterReset(L"FixedFrameTest");
  EXPECT_EQ(fixed & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u);
  EXPECT_EQ(fixed & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            DWORD(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  const DWORD plain = styleAfterReset(L"PlainFrameTest");
  EXPECT_EQ(plain & (WS_THICKFRAME | WS_MAXIMIZEBOX), DWORD(WS_THICKFRAME | WS_MAXIMIZEBOX));

  EXPECT_FALSE(keepFixedFrame(WM_STYLECHANGING, WPARAM(GWL_EXSTYLE), 0));
  EXPECT_FALSE(keepFixedFrame(WM_SIZE, 0, 0));
}

BOOL CALLBACK collectStaticText(HWND child, LPARAM texts) {
  wchar_t name[32] = {};
  wchar_t text[512] = {};
  GetClassNameW(child, name, 32);
  if (lstrcmpiW(name, L"Static") == 0 && GetWindowTextW(child, text, 512) > 0) {
    reinterpret_cast<std::vector<std::wstring>*>(texts)->push_back(text);
  }
  return TRUE;
}

// The box as a user meets it: found by its title, its text read, then
// closed with its OK button; the call returns only then.
TEST(FailureMessage, ShownUntilTheUserClosesIt) {
  std::vector<std::wstring> seen;
  bool closed = false;
  std::thread user([&] {
    for (int tries = 0; tries < 1000 && !closed; ++tries) {
      if (HWND box = FindWindowW(L"#32770", kFailureTitle)) {
        EnumChildWindows(box, collectStaticText, reinterpret_cast<LPARAM>(&seen));
        closed = PostMessageW(box, WM_COMMAND, IDOK, 0) != 0;
      } else {
        Sleep(10);
      }
    }
  });
  showFailureMessage(
      "Tarvolo must run as Administrator. \xd8\xaa\xd8\xa7\xd8\xb1\xd9\x88\xd9\x84\xd9\x88");
  user.join();
  EXPECT_TRUE(closed);
  EXPECT_NE(
      std::find(
          seen.begin(), seen.end(),
          std::wstring(L"Tarvolo must run as Administrator. \u062a\u0627\u0631\u0648\u0644\u0648")),
      seen.end());
}

// The token's elevation, read without a child process, agrees with what an
// elevated token can do: open the service manager for changes.
TEST(ProcessElevation, TheTokenSaysWhatTheServiceManagerAllows) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  const bool mayChangeServices = manager != nullptr;
  if (manager) CloseServiceHandle(manager);
  EXPECT_EQ(processIsElevated(), mayChangeServices);
}

class UdpSocket : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0); }
  void TearDown() override { WSACleanup(); }
  static sockaddr_in loopback(u_short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  // The next datagram as text, read into a buffer as the forwarder does.
  static std::optional<std::string> receive(SOCKET socket, sockaddr_storage* sender,
                                            int* senderLength) {
    char buffer[512];
    const auto received = receiveDatagram(socket, buffer, sizeof buffer, sender, senderLength);
    if (!received) return std::nullopt;
    return std::string(buffer, *received);
  }
  WSADATA wsa{};
};

// The forwarder's stream socket holds its port as its datagram one does:
// a second listener cannot take it, even asking to share the address.
TEST_F(UdpSocket, TheStreamListenerHoldsItsPortExclusively) {
  sockaddr_in any = loopback(0);
  int error = 0;
  SOCKET listener =
      openExclusiveTcpListener(reinterpret_cast<sockaddr*>(&any), sizeof any, 16, &error);
  ASSERT_NE(listener, INVALID_SOCKET) << error;
  sockaddr_in bound{};
  int length = sizeof bound;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(openExclusiveTcpListener(reinterpret_cast<sockaddr*>(&bound), sizeof bound, 16, &error),
            INVALID_SOCKET);
  SOCKET sharing = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL reuse = TRUE;
  setsockopt(sharing, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
             sizeof reuse);
  EXPECT_NE(bind(sharing, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  closesocket(sharing);
  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&bound), sizeof bound), 0);
  SOCKET accepted = accept(listener, nullptr, nullptr);
  EXPECT_NE(accepted, INVALID_SOCKET);
  closesocket(accepted);
  closesocket(client);
  closesocket(listener);
}

TEST_F(UdpSocket, ExclusiveBindAndOneDatagramPerCall) {
  sockaddr_in any = loopback(0);
  int error = 0;
  SOCKET server = openExclusiveUdpSocket(reinterpret_cast<sockaddr*>(&any), sizeof any, &error);
  ASSERT_NE(server, INVALID_SOCKET) << error;
  sockaddr_in bound{};
  int length = sizeof bound;
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&bound), &length), 0);

  // The port is held: a second exclusive bind of it fails.
  SOCKET second = openExclusiveUdpSocket(reinterpret_cast<sockaddr*>(&bound), sizeof bound, &error);
  EXPECT_EQ(second, INVALID_SOCKET);
  EXPECT_EQ(error, WSAEADDRINUSE);

  sockaddr_storage sender{};
  int senderLength = 0;
  EXPECT_EQ(receive(server, &sender, &senderLength), std::nullopt) << "nothing waits";

  SOCKET client = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(client, INVALID_SOCKET);
  for (const char* text : {"first", "second"}) {
    ASSERT_TRUE(sendDatagram(client, text, reinterpret_cast<sockaddr*>(&bound), sizeof bound));
  }
  std::vector<std::string> got;
  for (int tries = 0; tries < 200 && got.size() < 2; ++tries) {
    if (auto datagram = receive(server, &sender, &senderLength)) {
      got.push_back(*datagram);
    } else {
      Sleep(5);
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(senderLength, int(sizeof(sockaddr_in)));

  // An answer to the sender, who then leaves: the next receive is not
  // disturbed by the port that became unreachable.
  ASSERT_TRUE(sendDatagram(server, "answer", reinterpret_cast<sockaddr*>(&sender), senderLength));
  closesocket(client);
  ASSERT_TRUE(
      sendDatagram(server, "to nobody", reinterpret_cast<sockaddr*>(&sender), senderLength));
  EXPECT_EQ(receive(server, &sender, &senderLength), std::nullopt);
  closesocket(server);
}

// A folder an unelevated user made first, with an access list of their
// own, becomes administrators' alone; a file in its place is refused.
TEST(AdminFolder, TakenOverWithAProtectedListOfSystemAndAdministrators) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder =
      std::wstring(temp) + L"tarvolo-admin-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));  // as someone else might
  EXPECT_FALSE(isSecuredAdminFolder(folder));
  EXPECT_EQ(secureAdminFolder(folder), L"");
  // Wine accepts an access list for a file but keeps none: what Windows
  // then holds is checked on Windows only.
  const bool underWine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  if (!underWine) {
    EXPECT_TRUE(isSecuredAdminFolder(folder));
  }
  EXPECT_EQ(secureAdminFolder(folder), L"");  // again: nothing changes

  // Children made before: kept and taken over; a link inside is removed,
  // its target untouched.
  const std::wstring runtime = folder + L"\\runtime";
  ASSERT_TRUE(CreateDirectoryW(runtime.c_str(), nullptr));
  const std::wstring target = folder + L".target";
  HANDLE made = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);
  const std::wstring link = runtime + L"\\wireguard-installer.exe";
  const bool linked = CreateSymbolicLinkW(link.c_str(), target.c_str(), 0) != FALSE;
  EXPECT_EQ(secureAdminFolder(folder), L"");
  EXPECT_NE(GetFileAttributesW(runtime.c_str()), INVALID_FILE_ATTRIBUTES);
  if (linked) {
    EXPECT_EQ(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES) << "the link is gone";
  }
  EXPECT_NE(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES) << "its target stays";
  DeleteFileW(target.c_str());
  EXPECT_TRUE(RemoveDirectoryW(runtime.c_str()));
  const std::wstring inside = folder + L"\\made-later";
  EXPECT_EQ(secureAdminFolder(inside), L"");
  EXPECT_TRUE(RemoveDirectoryW(inside.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));

  const std::wstring file = folder + L".file";
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  EXPECT_NE(secureAdminFolder(file), L"");
  DeleteFileW(file.c_str());
}

TEST(IpHelperNetwork, AddressesAsText) {
  SOCKADDR_INET v4{};
  v4.si_family = AF_INET;
  v4.Ipv4.sin_addr.s_addr = htonl(0xC6120102);  // 198.18.1.2
  SOCKADDR_INET v6{};
  v6.si_family = AF_INET6;
  v6.Ipv6.sin6_addr.s6_addr[0] = 0xfd;
  v6.Ipv6.sin6_addr.s6_addr[15] = 0x01;
  SOCKADDR_INET none{};
  SOCKADDR_INET anyV6{};
  anyV6.si_family = AF_INET6;
  EXPECT_EQ(addressText(v4), "198.18.1.2");
  EXPECT_EQ(addressText(v6), "fd00::1");
  EXPECT_EQ(addressText(anyV6), "::");
  EXPECT_EQ(addressText(none), "");
}

TEST(IpHelperNetwork, TheTablesAsTheSystemKeepsThem) {
  // Whatever machine runs this: each default route is of a family, names
  // its next hop as an address, and its interface is one the system lists.
  const std::vector<InterfaceDns> interfaces = interfacesWithDns();
  ASSERT_FALSE(interfaces.empty());
  for (const DefaultRoute& route : defaultRoutes()) {
    std::printf("default route: IPv%d via %s on %lu (%s), metric %lu + %lu\n", route.family,
                route.nextHop.c_str(), route.interfaceIndex, route.interfaceAlias.c_str(),
                route.routeMetric, route.interfaceMetric);
    EXPECT_TRUE(route.family == 4 || route.family == 6);
    EXPECT_FALSE(route.nextHop.empty());
    EXPECT_GT(route.interfaceIndex, 0u);
    const bool listed =
        std::any_of(interfaces.begin(), interfaces.end(), [&](const InterfaceDns& entry) {
          return entry.interfaceIndex == route.interfaceIndex &&
                 entry.alias == route.interfaceAlias;
        });
    EXPECT_TRUE(listed) << route.nextHop << " on " << route.interfaceIndex;
  }
  // Run by ip_helper_test.sh: the IPv4 default route Linux shows, which
  // wine answers from.
  const char* host = std::getenv("TARVOLO_HOST_DEFAULT_ROUTE");
  if (host) {
    std::string found = "none";
    for (const DefaultRoute& route : defaultRoutes()) {
      if (route.family == 4 && found == "none")
        found = route.nextHop + "|" + std::to_string(route.interfaceIndex);
    }
    EXPECT_EQ(found, host);
  }
  for (const InterfaceDns& entry : interfaces) {
    std::printf("interface %lu (%s): %zu DNS servers\n", entry.interfaceIndex, entry.alias.c_str(),
                entry.dnsServers.size());
    for (const std::string& server : entry.dnsServers) {
      EXPECT_NE(server.find_first_of(".:"), std::string::npos) << server;
    }
  }
}

TEST(IpHelperNetwork, ANoticeEndsWithItsOwner) {
  // Whether or not the system gives the notices (wine may not), starting
  // and ending them twice in a row is safe and calls nothing afterwards.
  std::atomic<int> calls{0};
  bool active = false;
  for (int round = 0; round < 2; ++round) {
    NetworkChangeNotice notice([&calls] { ++calls; });
    active = notice.active();
  }
  const int afterEnd = calls.load();
  Sleep(50);
  EXPECT_EQ(calls.load(), afterEnd);
  std::printf("route and interface notices: %s\n", active ? "given" : "not given");
}

TEST(IcmpEcho, TheRoundTripOfTheFirstReplyOfEitherFamily) {
  ICMP_ECHO_REPLY v4{};
  v4.Status = IP_SUCCESS;
  v4.RoundTripTime = 42;
  EXPECT_EQ(echoRoundTrip(&v4, sizeof v4, false), 42ul);
  EXPECT_EQ(echoRoundTrip(&v4, sizeof v4 - 1, false), std::nullopt);
  v4.Status = IP_REQ_TIMED_OUT;
  EXPECT_EQ(echoRoundTrip(&v4, sizeof v4, false), std::nullopt);
  v4.Status = IP_DEST_HOST_UNREACHABLE;
  EXPECT_EQ(echoRoundTrip(&v4, sizeof v4, false), std::nullopt);

  // The SDK's ICMPV6_ECHO_REPLY: a 26-byte address, then Status at 28 and
  // RoundTripTime at 32.
  unsigned char v6[36] = {};
  v6[32] = 7;
  EXPECT_EQ(echoRoundTrip(v6, sizeof v6, true), 7ul);
  EXPECT_EQ(echoRoundTrip(v6, 35, true), std::nullopt);
  v6[28] = IP_REQ_TIMED_OUT & 0xFF;
  v6[29] = IP_REQ_TIMED_OUT >> 8;
  EXPECT_EQ(echoRoundTrip(v6, sizeof v6, true), std::nullopt);
  EXPECT_EQ(echoRoundTrip(nullptr, 100, false), std::nullopt);

  // Only the address asked may answer.
  v4.Status = IP_SUCCESS;
  const unsigned char asked[4] = {198, 19, 101, 1};
  const unsigned char other[4] = {198, 19, 101, 9};
  std::memcpy(&v4.Address, asked, 4);
  EXPECT_EQ(echoRoundTrip(&v4, sizeof v4, false, asked), 42ul);
  EXPECT_EQ(echoRoundTrip(&v4, sizeof v4, false, other), std::nullopt);
  unsigned char six[36] = {};
  six[32] = 7;
  unsigned char askedSix[16] = {0xfd};
  askedSix[15] = 1;
  std::memcpy(six + 6, askedSix, 16);
  EXPECT_EQ(echoRoundTrip(six, sizeof six, true, askedSix), 7ul);
  askedSix[15] = 2;
  EXPECT_EQ(echoRoundTrip(six, sizeof six, true, askedSix), std::nullopt);
}

TEST(IcmpEcho, ARequestToTheLoopbackAddressIsAnsweredThroughItsEvent) {
  IcmpEchoRequest request;
  EXPECT_FALSE(request.start("not an address", 1000));
  for (int round = 0; round < 2; ++round) {  // the same object again once one has ended
    ASSERT_TRUE(request.start("127.0.0.1", 1000)) << "round " << round;
    ASSERT_EQ(WaitForSingleObject(request.doneEvent(), 3000), WAIT_OBJECT_0);
    const std::optional<unsigned long> roundTrip = request.roundTripMs();
    ASSERT_TRUE(roundTrip.has_value()) << "round " << round;
    EXPECT_LT(*roundTrip, 1000ul);
  }
  // One ended while still out: its destructor waits for it before its
  // buffers go.
  IcmpEchoRequest out;
  ASSERT_TRUE(out.start("127.0.0.1", 1000));
}

// Windows' own tools come from the system folder, whatever PATH or the
// current folder hold; other programs keep the path they were given.
TEST(ChildProcess, WindowsToolsStartFromTheSystemFolder) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring system(folder, length);
  EXPECT_EQ(systemProgramPath(L"sc.exe"), system + L"\\sc.exe");
  EXPECT_EQ(systemProgramPath(L"SC.EXE"), system + L"\\sc.exe");
  EXPECT_EQ(systemProgramPath(L"taskkill.exe"), system + L"\\taskkill.exe");
  EXPECT_EQ(systemProgramPath(L"powershell.exe"),
            system + L"\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(systemProgramPath(L"C:\\Program Files\\WireGuard\\wg.exe"),
            L"C:\\Program Files\\WireGuard\\wg.exe");
  EXPECT_EQ(systemProgramPath(L"..\\sc.exe"), L"..\\sc.exe");
}

// The system's folders, whatever a user sets in their environment.
TEST(KnownFolders, TheSystemsFoldersNotTheEnvironments) {
  _wputenv(L"ProgramData=C:\\users\\Public\\evil");
  _wputenv(L"ProgramFiles=C:\\users\\Public");
  const std::wstring data = knownFolderPath(KnownFolder::ProgramData);
  const std::wstring programs = knownFolderPath(KnownFolder::ProgramFiles);
  const std::wstring system = knownFolderPath(KnownFolder::System);
  EXPECT_FALSE(data.empty());
  EXPECT_EQ(data.find(L"evil"), std::wstring::npos);
  EXPECT_NE(programs, L"C:\\users\\Public");
  EXPECT_FALSE(programs.empty());
  EXPECT_FALSE(knownFolderPath(KnownFolder::ProgramFilesX86).empty());
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  EXPECT_EQ(_wcsicmp(system.c_str(), std::wstring(folder, length).c_str()), 0);
  EXPECT_NE(system.back(), L'\\');
}

// The installer is held from its check until it has run: no one can write,
// rename or delete it meanwhile, yet it can be read and started.
TEST(FileHold, NoOneChangesAHeldFileButItCanBeRead) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring file =
      std::wstring(temp) + L"tarvolo-hold-" + std::to_wstring(GetCurrentProcessId()) + L".exe";
  HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);

  HANDLE hold = holdFileUnchanged(file);
  ASSERT_NE(hold, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_FALSE(DeleteFileW(file.c_str()));
  EXPECT_FALSE(MoveFileW(file.c_str(), (file + L".moved").c_str()));
  HANDLE reader =
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  CloseHandle(hold);
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_EQ(holdFileUnchanged(file), INVALID_HANDLE_VALUE) << "a missing file is not held";
}

// A process of an earlier version is ended through the handle it was held
// by; one that has ended (its number still kept by another handle) or the
// idle process is not held.
TEST(HeldProcess, EndedThroughItsHoldAndAnEndedOneIsNotHeld) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                             nullptr, nullptr, &startup, &child));
  CloseHandle(child.hThread);

  HANDLE held = holdProcess(child.dwProcessId);
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(endHeldProcess(held));
  EXPECT_EQ(WaitForSingleObject(child.hProcess, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(child.hProcess, &code));
  EXPECT_EQ(code, 1u);
  EXPECT_TRUE(endHeldProcess(held)) << "ending an ended process is no failure";
  CloseHandle(held);

  EXPECT_EQ(holdProcess(child.dwProcessId), nullptr);
  EXPECT_EQ(holdProcess(0), nullptr);
  CloseHandle(child.hProcess);
}

}  // namespace
}  // namespace tarvolo::win32
