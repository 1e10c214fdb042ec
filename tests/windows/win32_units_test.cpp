// The Win32 pieces under wine (or Windows): text at the process's edges,
// per-user data protection, the window's look, the forwarder's socket, the
// user's folders, Windows' version and a file shown by the user's shell.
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
#include "platform/windows/admin_only_path.h"
#include "platform/windows/child_process.h"
#include "platform/windows/data_protection.h"
#include "platform/windows/failure_message.h"
#include "platform/windows/file_hold.h"
#include "platform/windows/held_folder.h"
#include "platform/windows/held_process.h"
#include "platform/windows/icmp_echo.h"
#include "platform/windows/ip_helper_network.h"
#include "platform/windows/known_folders.h"
#include "platform/windows/own_socket.h"
#include "platform/windows/power_resume.h"
#include "platform/windows/process_elevation.h"
#include "platform/windows/shell_reveal.h"
#include "platform/windows/tcp_listener.h"
#include "platform/windows/udp_socket.h"
#include "platform/windows/win32_text.h"
#include "platform/windows/window_look.h"
//
#include <sddl.h>
#include <tlhelp32.h>
#include <winioctl.h>
#include <winternl.h>

#include "platform/windows/windows_version.h"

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

TEST(PowerResume, OnlyTheBroadcastsOfAResume) {
  struct Case {
    UINT message;
    WPARAM event;
    bool resume;
  };
  const Case cases[] = {
      {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, true},
      {WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, true},
      {WM_POWERBROADCAST, PBT_APMSUSPEND, false},
      {WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, false},
      {WM_TIMER, PBT_APMRESUMEAUTOMATIC, false},
  };
  for (const Case& c : cases) {
    MSG msg{};
    msg.message = c.message;
    msg.wParam = c.event;
    EXPECT_EQ(tarvolo::win32::isResumeMessage(&msg), c.resume) << c.message << " " << c.event;
  }
  EXPECT_FALSE(tarvolo::win32::isResumeMessage(nullptr));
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
    // Wine draws a dialog in well under a second on a quiet machine; a
    // loaded one may take many.
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (!closed && GetTickCount64() < deadline) {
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
  const ULONGLONG deadline = GetTickCount64() + 10000;  // loopback; generous for a busy machine
  while (got.size() < 2 && GetTickCount64() < deadline) {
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

// The program starts child processes (the tools, a PowerShell that lives
// as long as the tunnel) while its forwarder holds 127.0.0.1:53. A child
// that inherited the sockets would keep the port after the forwarder
// closes them, and the next forwarder's exclusive bind would fail.
TEST_F(UdpSocket, AChildStartedMeanwhileKeepsNoneOfTheForwardersSockets) {
  sockaddr_in any = loopback(0);
  int error = 0;
  SOCKET datagrams = openExclusiveUdpSocket(reinterpret_cast<sockaddr*>(&any), sizeof any, &error);
  ASSERT_NE(datagrams, INVALID_SOCKET) << error;
  sockaddr_in bound{};
  int length = sizeof bound;
  ASSERT_EQ(getsockname(datagrams, reinterpret_cast<sockaddr*>(&bound), &length), 0);
  SOCKET stream =
      openExclusiveTcpListener(reinterpret_cast<sockaddr*>(&bound), sizeof bound, 16, &error);
  ASSERT_NE(stream, INVALID_SOCKET) << error;
  SOCKET exchange = openOwnSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  ASSERT_NE(exchange, INVALID_SOCKET);
  for (SOCKET s : {datagrams, stream, exchange}) {
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "an inheritable socket";
  }

  // A child that inherits what may be inherited, as one with redirected
  // standard streams does; suspended, it holds whatever it was given.
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                             nullptr, nullptr, &startup, &child));
  CloseHandle(child.hThread);
  closesocket(exchange);
  closesocket(stream);
  closesocket(datagrams);

  datagrams = openExclusiveUdpSocket(reinterpret_cast<sockaddr*>(&bound), sizeof bound, &error);
  EXPECT_NE(datagrams, INVALID_SOCKET) << "the port is still held: error " << error;
  stream = openExclusiveTcpListener(reinterpret_cast<sockaddr*>(&bound), sizeof bound, 16, &error);
  EXPECT_NE(stream, INVALID_SOCKET) << "the stream port is still held: error " << error;
  if (datagrams != INVALID_SOCKET) closesocket(datagrams);
  if (stream != INVALID_SOCKET) closesocket(stream);
  TerminateProcess(child.hProcess, 1);
  WaitForSingleObject(child.hProcess, 5000);
  CloseHandle(child.hProcess);
}

bool underWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The identity of what a handle or a path names: volume and file index.
std::pair<DWORD, ULONGLONG> identity(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return {0, 0};
  return {info.dwVolumeSerialNumber, (ULONGLONG(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}
std::pair<DWORD, ULONGLONG> identity(const std::wstring& path) {
  HANDLE opened = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return {0, 0};
  const auto found = identity(opened);
  CloseHandle(opened);
  return found;
}

// A folder someone else made first, with a handle they keep open with
// WRITE_DAC (which keeps its rights whatever list is set later), is moved
// aside whole and a fresh one made: the handle leads to the old folder, the
// admin folder is one no one else has opened, and what they left in it is
// not in the new one.
TEST(AdminFolder, AFolderMadeByAnotherIsMovedAsideNeverTakenOver) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring folder = std::wstring(temp) + L"tarvolo-admin-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64());
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));  // as someone else might
  HANDLE planted = CreateFileW((folder + L"\\restore.conf").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(planted, INVALID_HANDLE_VALUE);
  CloseHandle(planted);
  HANDLE kept = CreateFileW(folder.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(kept, INVALID_HANDLE_VALUE);
  const auto before = identity(kept);
  EXPECT_FALSE(isSecuredAdminFolder(folder));

  // The move aside and the fresh folder, as such (wine does both).
  EXPECT_EQ(replaceUntrustedFolder(folder), L"");
  EXPECT_NE(identity(folder), before) << "a fresh folder, not the one someone holds";
  EXPECT_EQ(GetFileAttributesW((folder + L"\\restore.conf").c_str()), INVALID_FILE_ATTRIBUTES)
      << "nothing they left is in it";
  std::vector<std::wstring> aside;
  {
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW((folder + L".untrusted-*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "the old folder is kept aside";
    do aside.push_back(std::wstring(temp) + entry.cFileName);
    while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(identity(aside[0]), before) << "the handle leads to the folder moved aside";
  EXPECT_NE(GetFileAttributesW((aside[0] + L"\\restore.conf").c_str()), INVALID_FILE_ATTRIBUTES);
  CloseHandle(kept);

  // Wine accepts an access list but keeps none, and answers every folder
  // as its user's: there a folder cannot be told from another, so one that
  // is there is kept. What Windows holds and reads back is checked on
  // Windows only.
  const auto fresh = identity(folder);
  EXPECT_EQ(secureAdminFolder(folder), L"");
  if (!underWine()) {
    EXPECT_TRUE(isSecuredAdminFolder(folder));
    EXPECT_EQ(identity(folder), fresh) << "one made so is kept";
    // Made by someone else again: moved aside again by the start-up.
    ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const auto theirs = identity(folder);
    EXPECT_EQ(secureAdminFolder(folder), L"");
    EXPECT_NE(identity(folder), theirs);
    EXPECT_TRUE(isSecuredAdminFolder(folder));
  }
  const std::wstring inside = folder + L"\\made-later";
  EXPECT_EQ(secureAdminFolder(inside), L"");
  EXPECT_TRUE(RemoveDirectoryW(inside.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
  for (const std::wstring& old : aside) {
    DeleteFileW((old + L"\\restore.conf").c_str());
    RemoveDirectoryW(old.c_str());
  }
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW((folder + L".untrusted-*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do RemoveDirectoryW((std::wstring(temp) + entry.cFileName).c_str());
    while (FindNextFileW(search, &entry));
    FindClose(search);
  }
  EXPECT_EQ(GetFileAttributesW((folder + L".check-*").c_str()), INVALID_FILE_ATTRIBUTES);

  // A file in the folder's place: moved aside where lists are kept,
  // refused where they are not.
  const std::wstring file = folder + L".file";
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
  if (underWine()) {
    EXPECT_NE(secureAdminFolder(file), L"");
    DeleteFileW(file.c_str());
  } else {
    EXPECT_EQ(secureAdminFolder(file), L"");
    EXPECT_TRUE(isSecuredAdminFolder(file));
    RemoveDirectoryW(file.c_str());
  }
}

// A folder the user controls, held for an elevated program's files: links
// in the folder's place or on an entry are refused, never followed, and
// work goes on in the folder that was opened even when another is put in
// its place afterwards.
class HeldFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    m_root = std::wstring(temp) + L"tarvolo-held-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(m_root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(path(L"user").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(path(L"elsewhere").c_str(), nullptr));
    write(path(L"elsewhere\\precious.dll"), "precious");
  }
  void TearDown() override { removeTree(m_root); }

  std::wstring path(const std::wstring& name) const { return m_root + L"\\" + name; }
  static void write(const std::wstring& file, const std::string& text) {
    HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(made, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(made);
  }
  static std::string read(const std::wstring& file) {
    HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[256];
    DWORD got = 0;
    ReadFile(opened, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(opened);
    return std::string(buffer, got);
  }
  static bool exists(const std::wstring& file) {
    return GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // A symbolic link to a folder or a file, as an unelevated user with
  // developer mode may make; false where the system makes none.
  // Wine says yes to CreateSymbolicLinkW and makes nothing: a folder's
  // link is then a junction (a mount point), as any user may make one.
  static bool link(const std::wstring& at, const std::wstring& target, bool folder) {
    CreateSymbolicLinkW(
        at.c_str(), target.c_str(),
        (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    if (isReparsePoint(at)) return true;
    if (!folder || !CreateDirectoryW(at.c_str(), nullptr)) return false;
    if (!junction(at, target)) {
      RemoveDirectoryW(at.c_str());
      return false;
    }
    return isReparsePoint(at);
  }
  static bool isReparsePoint(const std::wstring& at) {
    const DWORD attributes = GetFileAttributesW(at.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
  }
  static bool junction(const std::wstring& at, const std::wstring& target) {
    HANDLE folder = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + target;
    const USHORT substituteBytes = USHORT(substitute.size() * sizeof(wchar_t));
    const USHORT printBytes = USHORT(target.size() * sizeof(wchar_t));
    // The mount point's layout: tag, length, reserved, then four offsets
    // and lengths, then both names each ending in a null.
    std::vector<BYTE> buffer(8 + 8 + substituteBytes + 2 + printBytes + 2);
    auto put16 = [&buffer](size_t at, USHORT value) { memcpy(&buffer[at], &value, 2); };
    const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(&buffer[0], &tag, 4);
    put16(4, USHORT(buffer.size() - 8));
    put16(8, 0);
    put16(10, substituteBytes);
    put16(12, USHORT(substituteBytes + 2));
    put16(14, printBytes);
    memcpy(&buffer[16], substitute.data(), substituteBytes);
    memcpy(&buffer[16 + substituteBytes + 2], target.data(), printBytes);
    DWORD returned = 0;
    const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                      DWORD(buffer.size()), nullptr, 0, &returned, nullptr);
    CloseHandle(folder);
    return made;
  }
  static void removeTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = folder + L"\\" + name;
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
          removeTree(child);
        else if (!DeleteFileW(child.c_str()))
          RemoveDirectoryW(child.c_str());
      } while (FindNextFileW(search, &entry));
      FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
  }

  std::wstring m_root;
};

TEST_F(HeldFolderTest, FilesAreMadeNewRenamedAndDeletedThroughTheirHandles) {
  std::wstring problem;
  auto folder = HeldFolder::open(path(L"user"), false, &problem);
  ASSERT_TRUE(folder) << std::string(problem.begin(), problem.end());

  EntryProblem found = EntryProblem::None;
  OwnedHandle made = folder->createFile(L"new.part", &found);
  ASSERT_TRUE(made);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(made.get(), "fresh", 5, &written, nullptr));
  EXPECT_FALSE(folder->createFile(L"new.part", &found));
  EXPECT_EQ(found, EntryProblem::Exists) << "made only when the name is free";
  EXPECT_EQ(folder->renameFile(made.get(), L"kept.txt", false), EntryProblem::None);
  made.reset();
  EXPECT_EQ(read(path(L"user\\kept.txt")), "fresh");
  EXPECT_FALSE(exists(path(L"user\\new.part")));

  // Replacing a plain file; without replace a name taken is refused.
  write(path(L"user\\old.json"), "old");
  OwnedHandle next = folder->createFile(L"old.json.new", &found);
  ASSERT_TRUE(next);
  WriteFile(next.get(), "next", 4, &written, nullptr);
  EXPECT_EQ(folder->renameFile(next.get(), L"kept.txt", false), EntryProblem::Exists);
  EXPECT_EQ(folder->renameFile(next.get(), L"old.json", true), EntryProblem::None);
  next.reset();
  EXPECT_EQ(read(path(L"user\\old.json")), "next");

  OwnedHandle kept = folder->openFile(L"kept.txt", FILE_READ_DATA, &found);
  ASSERT_TRUE(kept);
  EXPECT_EQ(HeldFolder::removeFile(kept.get()), EntryProblem::None);
  kept.reset();
  EXPECT_FALSE(exists(path(L"user\\kept.txt")));

  for (const std::wstring bad :
       {L"", L".", L"..", L"..\\elsewhere\\precious.dll", L"a/b", L"C:\\x", L"file:stream"}) {
    EXPECT_FALSE(folder->createFile(bad, &found));
    EXPECT_EQ(found, EntryProblem::BadName);
    EXPECT_FALSE(folder->openFile(bad, FILE_READ_DATA, &found));
  }
  EXPECT_EQ(read(path(L"elsewhere\\precious.dll")), "precious");
}

TEST_F(HeldFolderTest, ALinkOnAnEntryIsNeitherFollowedNorReplacedNorDeleted) {
  // A file's link where the system makes one (not wine), a junction always.
  std::vector<std::wstring> links;
  if (link(path(L"user\\store.json"), path(L"elsewhere\\precious.dll"), false))
    links.push_back(L"store.json");
  if (link(path(L"user\\aside"), path(L"elsewhere"), true)) links.push_back(L"aside");
  if (links.empty()) GTEST_SKIP() << "this system makes no links";
  auto folder = HeldFolder::open(path(L"user"), false, nullptr);
  ASSERT_TRUE(folder);
  for (const std::wstring& name : links) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    struct Case {
      const wchar_t* name;
    } c{name.c_str()};
    EntryProblem found = EntryProblem::None;
    EXPECT_FALSE(folder->openFile(c.name, FILE_READ_DATA, &found));
    EXPECT_EQ(found, EntryProblem::Link);
    EXPECT_FALSE(folder->createFile(c.name, &found));
    EXPECT_EQ(found, EntryProblem::Exists);
    EXPECT_TRUE(folder->contains(c.name));
    OwnedHandle next = folder->createFile(L"next.tmp", &found);
    ASSERT_TRUE(next);
    EXPECT_EQ(folder->renameFile(next.get(), c.name, true), EntryProblem::Link);
    EXPECT_EQ(HeldFolder::removeFile(next.get()), EntryProblem::None);
  }
  EXPECT_EQ(read(path(L"elsewhere\\precious.dll")), "precious");
  for (const std::wstring& name : links) EXPECT_TRUE(isReparsePoint(path(L"user\\" + name)));
}

TEST_F(HeldFolderTest, ALinkInTheFoldersPlaceIsRefused) {
  if (!link(path(L"redirected"), path(L"elsewhere"), true)) {
    GTEST_SKIP() << "this system makes no links (wine makes neither links nor junctions)";
  }
  std::wstring problem;
  EXPECT_FALSE(HeldFolder::open(path(L"redirected"), false, &problem));
  EXPECT_NE(problem.find(L"link"), std::wstring::npos);
  EXPECT_FALSE(HeldFolder::open(path(L"redirected"), true, &problem));
  EXPECT_FALSE(HeldFolder::open(path(L"redirected\\Tarvolo"), true, &problem))
      << "a missing folder is made only in a parent that is no link";
  EXPECT_FALSE(exists(path(L"elsewhere\\Tarvolo")));
}

// Held first, then moved away and another folder (a junction where the
// system makes one) put in its place: the work stays in the folder that
// was opened.
TEST_F(HeldFolderTest, AFolderPutInItsPlaceLaterGetsNothing) {
  std::wstring problem;
  auto folder = HeldFolder::open(path(L"user"), false, &problem);
  ASSERT_TRUE(folder);
  ASSERT_TRUE(MoveFileW(path(L"user").c_str(), path(L"moved").c_str()));
  if (!link(path(L"user"), path(L"elsewhere"), true)) {
    ASSERT_TRUE(CreateDirectoryW(path(L"user").c_str(), nullptr));
  }
  EntryProblem found = EntryProblem::None;
  OwnedHandle made = folder->createFile(L"precious.dll", &found);
  ASSERT_TRUE(made) << int(found);
  EXPECT_TRUE(exists(path(L"moved\\precious.dll")));
  // Wine keeps the path a file was opened by, so a rename after its folder
  // moved fails there; Windows renames by the handles.
  const bool underWine =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const EntryProblem renamed = folder->renameFile(made.get(), L"report.txt", false);
  made.reset();
  if (!underWine) {
    EXPECT_EQ(renamed, EntryProblem::None);
    EXPECT_TRUE(exists(path(L"moved\\report.txt")));
  }
  EXPECT_FALSE(exists(path(L"user\\report.txt")));
  EXPECT_FALSE(exists(path(L"user\\precious.dll")));
  EXPECT_FALSE(exists(path(L"elsewhere\\report.txt")));
  EXPECT_EQ(read(path(L"elsewhere\\precious.dll")), "precious");
}

TEST_F(HeldFolderTest, AMissingFolderIsMadeInItsParent) {
  std::wstring problem;
  auto folder = HeldFolder::open(path(L"user\\Tarvolo"), true, &problem);
  ASSERT_TRUE(folder) << std::string(problem.begin(), problem.end());
  EXPECT_TRUE(exists(path(L"user\\Tarvolo")));
  EXPECT_TRUE(HeldFolder::open(path(L"user\\Tarvolo"), true, &problem)) << "and found again";
  EXPECT_FALSE(HeldFolder::open(path(L"missing\\Tarvolo"), true, &problem));
  write(path(L"user\\file"), "x");
  EXPECT_FALSE(HeldFolder::open(path(L"user\\file"), true, &problem)) << "a file is no folder";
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

// The user's folders from the known-folder API, whatever the environment
// says; a folder that is not there is none.
TEST(KnownFolders, TheUsersDesktopAndDocumentsNotTheEnvironments) {
  _wputenv(L"USERPROFILE=C:\\users\\Public\\evil");
  _wputenv(L"HOMEPATH=\\users\\Public\\evil");
  // Set to the admin folder's parent, LOCALAPPDATA would make the old
  // per-user folder the admin folder: the known folder never reads it.
  _wputenv(L"LOCALAPPDATA=C:\\ProgramData\\evil");
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
  EXPECT_EQ(
      _wcsicmp(knownFolderPath(KnownFolder::Windows).c_str(), std::wstring(folder, length).c_str()),
      0);
  for (const KnownFolder user :
       {KnownFolder::Desktop, KnownFolder::Documents, KnownFolder::LocalAppData}) {
    const std::wstring path = knownFolderPath(user);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.find(L"evil"), std::wstring::npos);
    EXPECT_NE(path.back(), L'\\');
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool there =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(existingKnownFolder(user), there ? path : std::wstring());
  }
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring base =
      std::wstring(temp) + L"tarvolo-folder-" + std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
  HANDLE file = CreateFileW((base + L".txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_EQ(existingFolder(base), base);
  EXPECT_EQ(existingFolder(base + L".txt"), L"") << "a file is no folder";
  EXPECT_EQ(existingFolder(base + L".missing"), L"");
  EXPECT_EQ(existingFolder(L""), L"");
  DeleteFileW((base + L".txt").c_str());
  RemoveDirectoryW(base.c_str());
}

TEST(WindowsVersion, DescribedForAPerson) {
  const std::pair<WindowsVersion, std::wstring> cases[] = {
      {{10, 0, 19045, 3803, L"Windows 10 Pro", L"Professional", L"22H2", L"x64"},
       L"Windows 10 Pro 22H2 (build 19045.3803, x64)"},
      // Windows 11 still calls itself 10 in the registry.
      {{10, 0, 22631, 2861, L"Windows 10 Pro", L"Professional", L"23H2", L"arm64"},
       L"Windows 11 Pro 23H2 (build 22631.2861, arm64)"},
      {{10, 0, 22000, 0, L"Windows 10 Enterprise LTSC", L"EnterpriseS", L"", L"x64"},
       L"Windows 11 Enterprise LTSC (build 22000, x64)"},
      {{10, 0, 26100, 1, L"Windows Server 2025 Datacenter", L"ServerDatacenter", L"24H2", L"x64"},
       L"Windows Server 2025 Datacenter 24H2 (build 26100.1, x64)"},
      {{10, 0, 22621, 0, L"Windows 100 Pro", L"", L"", L""}, L"Windows 100 Pro (build 22621)"},
      {{10, 0, 18363, 0, L"Windows 10 Home", L"Core", L"1909", L"x64"},
       L"Windows 10 Home 1909 (build 18363, x64)"},
      // No product name: the edition says what it is.
      {{10, 0, 22631, 0, L"", L"Core", L"", L"x64"}, L"Windows 11 Core (build 22631, x64)"},
      {{10, 0, 19041, 0, L"", L"", L"", L""}, L"Windows 10 (build 19041)"},
      {{}, L"Windows"},
  };
  for (const auto& [version, expected] : cases) EXPECT_EQ(describeWindows(version), expected);
  EXPECT_EQ(machineName(IMAGE_FILE_MACHINE_AMD64), L"x64");
  EXPECT_EQ(machineName(IMAGE_FILE_MACHINE_ARM64), L"arm64");
  EXPECT_EQ(machineName(IMAGE_FILE_MACHINE_I386), L"x86");
  EXPECT_EQ(machineName(IMAGE_FILE_MACHINE_IA64), L"");
}

// The kernel's version and the registry's names of the Windows this runs
// on (wine's, here: the build wine gives and its registry's names).
TEST(WindowsVersion, ThisMachinesFromTheKernelAndTheRegistry) {
  const WindowsVersion version = readWindowsVersion();
  EXPECT_GE(version.major, 6u);  // wine gives Windows 7 unless told otherwise
  wchar_t build[32] = {};
  DWORD size = sizeof build;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                         L"CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, build, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::to_wstring(version.build), build);
  EXPECT_FALSE(version.productName.empty());
  EXPECT_EQ(version.architecture, L"x64");
  const std::wstring described = describeWindows(version);
  EXPECT_NE(described.find(L"(build " + std::to_wstring(version.build)), std::wstring::npos);
  std::wprintf(L"This Windows: %ls\n", described.c_str());
}

TEST(ShellReveal, OnlyPlainAbsolutePathsOfExistingFiles) {
  const std::pair<const wchar_t*, bool> paths[] = {
      {L"C:\\Users\\Sara\\Desktop\\report 2027-01-03.txt", true},
      {L"d:\\x.txt", true},
      {L"\\\\server\\share\\report.txt", true},
      {L"report.txt", false},
      {L"\\Users\\report.txt", false},  // the current drive's
      {L"C:report.txt", false},         // the drive's current folder
      {L"C:/Users/report.txt", false},
      {L"\\\\?\\C:\\report.txt", false},
      {L"\\\\.\\pipe\\report", false},
      {L"C:\\a\"b.txt", false},
      {L"C:\\a\" /e,\"C:\\b.txt", false},
      {L"C:\\a\nb.txt", false},
      {L"C:\\a\tb.txt", false},
      {L"", false},
  };
  for (const auto& [path, revealable] : paths)
    EXPECT_EQ(isRevealablePath(path), revealable) << std::string(path, path + wcslen(path));
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  std::wstring folder(temp);
  if (folder.back() == L'\\') folder.pop_back();
  EXPECT_FALSE(revealInUserShell(folder)) << "a folder is not a file";
  EXPECT_FALSE(revealInUserShell(folder + L"\\tarvolo-no-such-report.txt"));
}

namespace {

struct ProcessEntry {
  DWORD id;
  DWORD parent;
  ULONGLONG created;  // the process's creation time: wine gives ended processes' numbers again
  bool operator==(const ProcessEntry& other) const {
    return id == other.id && created == other.created;
  }
};

// When the process of number `id` was created, 0 when it cannot be asked.
ULONGLONG creationTime(DWORD id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!process) return 0;
  FILETIME created{}, exited{}, kernel{}, user{};
  const BOOL known = GetProcessTimes(process, &created, &exited, &kernel, &user);
  CloseHandle(process);
  return known ? (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime : 0;
}

// The running processes of one program's name.
std::vector<ProcessEntry> processesNamed(const wchar_t* name) {
  std::vector<ProcessEntry> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, name) == 0)
      found.push_back(
          {entry.th32ProcessID, entry.th32ParentProcessID, creationTime(entry.th32ProcessID)});
  CloseHandle(snapshot);
  return found;
}

// Another process's command line, read from its process block.
std::wstring commandLineOf(DWORD id) {
  std::wstring line;
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  if (!process) return line;
  PROCESS_BASIC_INFORMATION basic{};
  PEB block{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) ==
          0 &&
      ReadProcessMemory(process, basic.PebBaseAddress, &block, sizeof block, nullptr) &&
      ReadProcessMemory(process, block.ProcessParameters, &parameters, sizeof parameters,
                        nullptr)) {
    line.resize(parameters.CommandLine.Length / sizeof(wchar_t));
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(),
                           parameters.CommandLine.Length, nullptr))
      line.clear();
  }
  CloseHandle(process);
  return line;
}

// A file of the temporary folder, made for one test and removed after it.
class TemporaryFile {
 public:
  explicit TemporaryFile(const wchar_t* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    m_path = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId()) + L".txt";
    HANDLE made = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
  }
  ~TemporaryFile() { DeleteFileW(m_path.c_str()); }
  const std::wstring& path() const { return m_path; }

 private:
  std::wstring m_path;
};

}  // namespace

// Wine's desktop runs a shell that answers the whole way: Explorer is
// started by the desktop's Explorer process, never by this one, with the
// file selected; and the thread's COM is left as it was found.
TEST(ShellReveal, ExplorerIsStartedByTheDesktopsShellNotByThisProgram) {
  if (!underWine()) GTEST_SKIP() << "opens a window of the user's Explorer";
  const TemporaryFile report(L"tarvolo report ");
  ASSERT_NE(GetFileAttributesW(report.path().c_str()), INVALID_FILE_ATTRIBUTES);
  // Processes by number and creation time: wine gives an ended process's
  // number to the next one at once.
  std::vector<ProcessEntry> before = processesNamed(L"explorer.exe");
  // Ends an Explorer the test made, and waits until it has ended: one still
  // on its way out may be handed the next request instead of a new one.
  const auto end = [&before](const ProcessEntry& process) {
    before.push_back(process);
    if (HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process.id)) {
      TerminateProcess(handle, 0);
      EXPECT_EQ(WaitForSingleObject(handle, 60000), WAIT_OBJECT_0) << "Explorer " << process.id;
      CloseHandle(handle);
    }
  };

  // The Explorer processes started since, once there are `count`. A process
  // start under wine takes a fraction of a second on a quiet machine and
  // several on a loaded one: up to 60 s for them to appear.
  const auto startedSince = [&](size_t count) {
    std::vector<ProcessEntry> started;
    const ULONGLONG deadline = GetTickCount64() + 60000;
    while (started.size() < count && GetTickCount64() < deadline) {
      Sleep(100);
      started.clear();
      for (const ProcessEntry& process : processesNamed(L"explorer.exe"))
        if (std::find(before.begin(), before.end(), process) == before.end())
          started.push_back(process);
    }
    return started;
  };

  ASSERT_TRUE(revealInUserShell(report.path()));
  const std::vector<ProcessEntry> started = startedSince(1);
  ASSERT_EQ(started.size(), 1u) << "no Explorer appeared within 60 s";
  EXPECT_NE(started[0].parent, GetCurrentProcessId());
  bool byAnExplorer = false;
  for (const ProcessEntry& shell : processesNamed(L"explorer.exe"))
    byAnExplorer = byAnExplorer || shell.id == started[0].parent;
  EXPECT_TRUE(byAnExplorer) << "started by process " << started[0].parent;
  const std::wstring line = commandLineOf(started[0].id);
  EXPECT_NE(line.find(L"/select,\"" + report.path() + L"\""), std::wstring::npos)
      << std::string(line.begin(), line.end());
  EXPECT_NE(line.find(L"\\explorer.exe"), std::wstring::npos)
      << "by its path in the Windows folder";
  end(started[0]);

  // Apartment-threaded for the call and uninitialised after it: the thread
  // may now join the multithreaded apartment, and the call works from there.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_TRUE(revealInUserShell(report.path())) << "from the multithreaded apartment too";
  CoUninitialize();
  const std::vector<ProcessEntry> again = startedSince(1);
  ASSERT_EQ(again.size(), 1u) << "no Explorer appeared within 60 s";
  EXPECT_NE(again[0].parent, GetCurrentProcessId());
  end(again[0]);
}

// A page is opened by the desktop's Explorer, which starts what the
// user's classes name for https (here notepad, as a user's program might
// set it), never by this program: what it starts is Explorer's child.
TEST(PageInUserShell, StartedByTheDesktopsShellNotByThisProgram) {
  if (!underWine()) GTEST_SKIP() << "changes the user's https class";
  wchar_t windows[MAX_PATH];
  ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring command = L"\"" + std::wstring(windows) + L"\\system32\\notepad.exe\" \"%1\"";
  const wchar_t* const key = L"Software\\Classes\\https\\shell\\open\\command";
  HKEY roots[] = {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
  std::vector<std::wstring> was(2);
  for (int i = 0; i < 2; ++i) {
    wchar_t old[1024];
    DWORD size = sizeof old;
    if (RegGetValueW(roots[i], key, nullptr, RRF_RT_REG_SZ, nullptr, old, &size) == ERROR_SUCCESS)
      was[i] = old;
    ASSERT_EQ(RegSetKeyValueW(roots[i], key, nullptr, REG_SZ, command.c_str(),
                              DWORD((command.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  const std::wstring page =
      L"https://tarvolo.invalid/buy?marker=" + std::to_wstring(GetCurrentProcessId());
  const std::vector<ProcessEntry> before = processesNamed(L"notepad.exe");
  ASSERT_TRUE(openPageInUserShell(page));
  std::vector<ProcessEntry> started;
  const ULONGLONG deadline = GetTickCount64() + 60000;
  while (started.empty() && GetTickCount64() < deadline) {
    Sleep(100);
    for (const ProcessEntry& process : processesNamed(L"notepad.exe"))
      if (std::find(before.begin(), before.end(), process) == before.end())
        started.push_back(process);
  }
  for (int i = 0; i < 2; ++i) {
    if (was[i].empty())
      RegDeleteKeyValueW(roots[i], key, nullptr);
    else
      RegSetKeyValueW(roots[i], key, nullptr, REG_SZ, was[i].c_str(),
                      DWORD((was[i].size() + 1) * sizeof(wchar_t)));
  }
  ASSERT_EQ(started.size(), 1u) << "nothing was started within 60 s";
  EXPECT_NE(started[0].parent, GetCurrentProcessId()) << "started by this program";
  bool byAnExplorer = false;
  for (const ProcessEntry& shell : processesNamed(L"explorer.exe"))
    byAnExplorer = byAnExplorer || shell.id == started[0].parent;
  EXPECT_TRUE(byAnExplorer) << "started by process " << started[0].parent;
  const std::wstring line = commandLineOf(started[0].id);
  EXPECT_NE(line.find(page), std::wstring::npos) << std::string(line.begin(), line.end());
  if (HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, started[0].id)) {
    TerminateProcess(handle, 0);
    WaitForSingleObject(handle, 10000);
    CloseHandle(handle);
  }
}

// With the desktop's shell gone (as in a service's session, or before the
// user's Explorer runs) nothing is started, least of all an Explorer of this
// program's own. It ends wine's desktop, so it runs on its own (a prefix of
// its own, see CMakeLists.txt), never on Windows.
TEST(ShellRevealWithoutAShell, NothingIsStarted) {
  if (!underWine()) GTEST_SKIP() << "ends the desktop's Explorer";
  const TemporaryFile report(L"tarvolo report ");
  const std::vector<ProcessEntry> shells = processesNamed(L"explorer.exe");
  ASSERT_FALSE(shells.empty()) << "wine's desktop runs in Explorer";
  for (const ProcessEntry& shell : shells) {
    HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, shell.id);
    ASSERT_NE(handle, nullptr);
    TerminateProcess(handle, 0);
    EXPECT_EQ(WaitForSingleObject(handle, 5000), WAIT_OBJECT_0);
    CloseHandle(handle);
  }
  EXPECT_FALSE(revealInUserShell(report.path()));
  Sleep(1000);  // time for an Explorer to appear if one had been started
  EXPECT_TRUE(processesNamed(L"explorer.exe").empty());
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "COM left as it was found";
  CoUninitialize();
}

// Every child gets the same short list, derived from the system's folders
// whatever this process's own environment says.
TEST(ChildEnvironment, OnlyTheSystemsNamesFromItsOwnFolders) {
  wchar_t system[MAX_PATH], windows[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  ASSERT_GT(GetSystemWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring s(system), w(windows);
  // What the user could set for an elevated program of theirs.
  SetEnvironmentVariableW(L"PSModulePath", L"C:\\Users\\someone\\Documents\\WindowsPowerShell");
  SetEnvironmentVariableW(L"SystemRoot", L"C:\\Users\\someone");
  SetEnvironmentVariableW(L"windir", L"C:\\Users\\someone");
  SetEnvironmentVariableW(L"PATH", L"C:\\Users\\someone\\bin");
  const std::vector<EnvironmentEntry> entries = childEnvironment(L"C:\\ProgramData\\Tarvolo");
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"ComSpec", s + L"\\cmd.exe"},
      {L"PATH", s + L";" + w + L";" + s + L"\\Wbem;" + s + L"\\WindowsPowerShell\\v1.0"},
      {L"PSModulePath", s + L"\\WindowsPowerShell\\v1.0\\Modules"},
      {L"SystemRoot", w},
      {L"TEMP", L"C:\\ProgramData\\Tarvolo"},
      {L"TMP", L"C:\\ProgramData\\Tarvolo"},
      {L"windir", w},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].value, expected[i].second) << i;
  }
  EXPECT_EQ(systemModuleFolder(), s + L"\\WindowsPowerShell\\v1.0\\Modules");
  EXPECT_EQ(childEnvironment(L"").size(), expected.size() - 2) << "no TEMP without the folder";
}

// Every variable by which Qt could be told what to load, by prefix, and
// nothing else; gone from the C runtime's copy as from the process's own.
TEST(QtVariables, ClearedByPrefixBeforeQtStarts) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"QT_PLUGIN_PATH", true},
      {L"QT_QPA_PLATFORM", true},
      {L"QT_DEBUG_PLUGINS", true},
      {L"qt_quick_controls_style", true},
      {L"QSG_RHI_BACKEND", true},
      {L"QML_IMPORT_PATH", true},
      {L"QML2_IMPORT_PATH", true},
      {L"QML_DISK_CACHE_PATH", true},
      {L"QTX", false},
      {L"MYQT_PATH", false},
      {L"QSGX", false},
      {L"TARVOLO_QT_", false},
  };
  for (const auto& [name, qt] : cases) {
    EXPECT_EQ(isQtVariable(name), qt) << std::string(name, name + wcslen(name));
    ASSERT_EQ(_wputenv_s(name, L"C:\\Users\\someone"), 0);
  }
  clearQtVariables();
  for (const auto& [name, qt] : cases) {
    wchar_t value[64];
    const bool inProcess = GetEnvironmentVariableW(name, value, 64) > 0;
    const bool inRuntime = _wgetenv(name) != nullptr && *_wgetenv(name) != L'\0';
    EXPECT_EQ(inProcess, !qt) << std::string(name, name + wcslen(name));
    EXPECT_EQ(inRuntime, !qt) << std::string(name, name + wcslen(name));
    _wputenv_s(name, L"");
  }
}

TEST(DllSearch, RestrictedToTheSystemsFolders) { EXPECT_TRUE(restrictDllSearch()); }

TEST(PageAddress, OnlyPlainWebAddresses) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"https://tarvolo.net/buy?token=abc%20d", true},
      {L"HTTP://tarvolo.net", true},
      {L"https://", false},
      {L"https:///x", false},
      {L"file:///C:/Windows/System32/calc.exe", false},
      {L"C:\\Windows\\System32\\calc.exe", false},
      {L"https://a b", false},
      {L"https://a\"b", false},
      {L"https://a\\b", false},
      {L"https://a\nb", false},
      {L"https://\u0633", false},
      {L"", false},
  };
  for (const auto& [url, openable] : cases)
    EXPECT_EQ(isOpenablePage(url), openable) << std::string(url, url + wcslen(url));
  EXPECT_FALSE(isOpenablePage(L"https://a/" + std::wstring(2040, L'x')));
  EXPECT_FALSE(openPageInUserShell(L"file:///C:/Windows/System32/calc.exe"));
}

// Who may change a program that runs as administrator, by what Windows
// enforces: the owner and the allowing entries that change it.
TEST(AdminOnlyPath, JudgedByOwnerAndAccessList) {
  const std::wstring ti = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  struct Case {
    const char* what;
    std::wstring sddl;
    bool folder;
    bool adminOnly;
  };
  const Case cases[] = {
      {"Program Files' file", L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", false, true},
      {"TrustedInstaller's", L"O:" + ti + L"D:P(A;;FA;;;" + ti + L")(A;;0x1200a9;;;BU)", false,
       true},
      {"SYSTEM's", L"O:SYD:(A;;FA;;;SY)(A;;0x1200a9;;;WD)", false, true},
      {"users may modify it", L"O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;AU)", false, false},
      {"users may append to it", L"O:BAD:(A;;FA;;;BA)(A;;0x4;;;BU)", false, false},
      {"generic write for users", L"O:BAD:(A;;FA;;;BA)(A;;GW;;;BU)", false, false},
      {"everyone generic all", L"O:BAD:(A;;GA;;;WD)", false, false},
      {"users may change its list", L"O:BAD:(A;;FA;;;BA)(A;;WD;;;BU)", false, false},
      {"users may delete it", L"O:BAD:(A;;FA;;;BA)(A;;SD;;;BU)", false, false},
      {"a user owns it", L"O:S-1-5-21-1-2-3-1001D:P(A;;FA;;;SY)(A;;FA;;;BA)", false, false},
      {"a denial takes nothing away from the judgement", L"O:BAD:(D;;FA;;;BU)(A;;FA;;;BA)", false,
       true},
      // C:\ itself: users may create folders and files in it, which
      // changes nothing already named there.
      {"a drive's root",
       L"O:SYD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x6;;;AU)(A;OICIIO;SDGXGWGR;;;AU)", true, true},
      {"users may delete its entries", L"O:BAD:(A;;FA;;;BA)(A;;0x40;;;BU)", true, false},
      {"for what is made inside only", L"O:BAD:(A;;FA;;;BA)(A;OICIIO;FA;;;BU)", true, true},
      {"users may write its data", L"O:BAD:(A;;FA;;;BA)(A;;0x2;;;BU)", false, false},
  };
  for (const Case& c : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        c.sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        << c.what;
    EXPECT_EQ(onlyAdministratorsMayChange(descriptor, c.folder), c.adminOnly) << c.what;
    LocalFree(descriptor);
  }
  EXPECT_FALSE(onlyAdministratorsMayChange(nullptr, false));

  // No access list at all (not an empty one) lets everyone do everything.
  SECURITY_DESCRIPTOR open{};
  ASSERT_TRUE(InitializeSecurityDescriptor(&open, SECURITY_DESCRIPTOR_REVISION));
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  ASSERT_TRUE(SetSecurityDescriptorOwner(&open, administrators, FALSE));
  ASSERT_TRUE(SetSecurityDescriptorDacl(&open, TRUE, nullptr, FALSE));
  EXPECT_FALSE(onlyAdministratorsMayChange(&open, false)) << "no access list at all";
}

// The folder a program loads its code from: no one else may even add to it.
TEST(AdminOnlyPath, AnInstallFolderNoOneElseMayAddTo) {
  const std::wstring ti = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  const std::pair<std::wstring, bool> cases[] = {
      // Program Files\Tarvolo, as it inherits from Program Files.
      {L"O:" + ti + L"D:(A;ID;FA;;;" + ti + L")(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)",
       true},
      // C:\Tarvolo, as it inherits from C:\ (Authenticated Users: Modify).
      {L"O:BAD:(A;ID;FA;;;BA)(A;ID;FA;;;SY)(A;ID;0x1301bf;;;AU)(A;ID;0x1200a9;;;BU)", false},
      // Users may only create folders in it, as in C:\ itself.
      {L"O:SYD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x4;;;AU)", false},
      {L"O:SYD:(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x2;;;AU)", false},
  };
  for (const auto& [sddl, adminOnly] : cases) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    EXPECT_EQ(onlyAdministratorsMayAddTo(descriptor), adminOnly)
        << std::string(sddl.begin(), sddl.end());
    LocalFree(descriptor);
  }
}

// No link, junction or other reparse point anywhere on the path, whatever
// it leads to.
TEST(AdminOnlyPath, NoLinkOrJunctionOnAnyPart) {
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring base =
      std::wstring(temp) + L"tarvolo-links-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring folder = base + L"\\WireGuard";
  const std::wstring file = folder + L"\\wg.exe";
  ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  CloseHandle(made);

  EXPECT_TRUE(noReparsePointOnPath(file));
  for (const std::wstring& refused :
       {folder + L"\\..\\WireGuard\\wg.exe", folder + L"\\.\\wg.exe", folder + L"\\none.exe",
        std::wstring(L"WireGuard\\wg.exe"), folder + L"\\wg.exe\\", folder + L"\\\\wg.exe",
        std::wstring(L"\\\\?\\") + file})
    EXPECT_FALSE(noReparsePointOnPath(refused)) << std::string(refused.begin(), refused.end());

  const std::wstring linkedFolder = base + L"\\linked";
  const std::wstring linkedFile = folder + L"\\linked.exe";
  const bool folderLink =
      CreateSymbolicLinkW(linkedFolder.c_str(), folder.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
  const bool fileLink = CreateSymbolicLinkW(linkedFile.c_str(), file.c_str(), 0);
  EXPECT_TRUE(folderLink && fileLink) << "wine makes symbolic links: error " << GetLastError();
  // The entry itself, not what it leads to: a link, marked as one. Wine 8
  // makes the link but then neither opens nor follows it (error 2): there
  // the refusal shows only that nothing is taken through a link.
  const auto ownAttributes = [](const std::wstring& path) -> DWORD {
    HANDLE entry = CreateFileW(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (entry == INVALID_HANDLE_VALUE) return INVALID_FILE_ATTRIBUTES;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(entry, &info);
    CloseHandle(entry);
    return known ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
  };
  for (const std::wstring& link : {linkedFolder, linkedFile}) {
    const DWORD attributes = ownAttributes(link);
    if (!underWine()) {
      ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
      EXPECT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }
  }
  if (folderLink) {
    EXPECT_FALSE(noReparsePointOnPath(linkedFolder + L"\\wg.exe")) << "through a linked folder";
    EXPECT_FALSE(onlyAdministratorsCanChangePath(linkedFolder + L"\\wg.exe"));
  }
  if (fileLink) {
    EXPECT_FALSE(noReparsePointOnPath(linkedFile)) << "a link to the file";
  }

  // A junction (a mount point) to the folder, as an unelevated user can
  // make one in a folder of theirs.
  const std::wstring junction = base + L"\\junction";
  ASSERT_TRUE(CreateDirectoryW(junction.c_str(), nullptr));
  HANDLE point = CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(point, INVALID_HANDLE_VALUE);
  const std::wstring target = L"\\??\\" + folder;
  std::vector<BYTE> buffer(sizeof(DWORD) + 2 * sizeof(WORD) + 4 * sizeof(WORD) +
                           (target.size() + 2) * sizeof(wchar_t));
  auto* data = reinterpret_cast<WORD*>(buffer.data());
  *reinterpret_cast<DWORD*>(data) = IO_REPARSE_TAG_MOUNT_POINT;
  data[2] = WORD(buffer.size() - 8);                      // data length
  data[4] = 0;                                            // substitute name offset
  data[5] = WORD(target.size() * sizeof(wchar_t));        // its length
  data[6] = WORD((target.size() + 1) * sizeof(wchar_t));  // print name offset
  data[7] = 0;                                            // its length
  std::memcpy(data + 8, target.c_str(), (target.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const bool junctionMade = DeviceIoControl(point, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                            DWORD(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(point);
  if (junctionMade) {
    EXPECT_NE(GetFileAttributesW((junction + L"\\wg.exe").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(noReparsePointOnPath(junction + L"\\wg.exe")) << "through a junction";
    EXPECT_FALSE(onlyAdministratorsCanChangePath(junction + L"\\wg.exe"));
  } else {
    std::printf("junctions not made here (error %lu): shown by links only\n", GetLastError());
  }

  RemoveDirectoryW(junction.c_str());
  RemoveDirectoryW(linkedFolder.c_str());
  DeleteFileW(linkedFile.c_str());
  DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
  RemoveDirectoryW(base.c_str());
}

// Wine keeps no access list: every file is its one user's with full
// control, so there is none to judge, and the whole check refuses all.
TEST(AdminOnlyPath, WineKeepsNoAccessListsToJudge) {
  if (!underWine()) GTEST_SKIP() << "Windows keeps them";
  EXPECT_FALSE(accessListsKept());
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  EXPECT_FALSE(onlyAdministratorsCanChangePath(std::wstring(system) + L"\\cmd.exe"))
      << "owned by wine's user, who may change it";
  EXPECT_TRUE(noReparsePointOnPath(std::wstring(system) + L"\\cmd.exe"));
}

}  // namespace tarvolo::win32
