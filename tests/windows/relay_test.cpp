// The stand-ins' Windows face under wine: a Windows program starts the
// tools by their Windows paths, as the client does (CreateProcessW, pipes,
// no console window), and the Linux stand-ins answer through the relay.
// Run in a prefix made by `tools/wine-run --relay` with the test's own
// stand-in relay-echo.exe (relay_echo.py).
#include <windows.h>
//
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Both are exit codes of the relay program itself, so a test can tell a call the server refused
// from a call that never got through.
constexpr DWORD kRefused = 50;        // ERROR_NOT_SUPPORTED, from the relay's server
constexpr DWORD kRelayFailed = 1067;  // ERROR_PROCESS_ABORTED, from the relay itself
// Generous: nothing here measures the relay; a Python stand-in starts in
// well under a second even on a loaded machine.
constexpr auto kPatience = 60s;

// Calls WideCharToMultiByte twice: without a buffer for the size in bytes, then to fill a string
// of that size. The length is passed explicitly, so no terminator is counted. An empty text
// returns early because the call treats a length of zero as an error.
std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 Persian text, print as two
// digits: 0xd8 gives "d8", where a negative char would be widened to "ffffffd8" and cut short by
// the buffer.
std::string hex(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    out += digits;
  }
  return out;
}

// Drops every carriage return, not just those before a line feed, so the tests can compare against
// plain "\n" whichever line end a tool writes.
std::string withoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

// The buffer starts zeroed, so a failed call gives an empty string. It runs before main, for the
// constants below.
std::wstring systemFolder() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

// Empty when the variable is not set; paths built on it then start at "\\WireGuard".
std::wstring programFiles() {
  wchar_t folder[MAX_PATH] = {};
  GetEnvironmentVariableW(L"ProgramFiles", folder, MAX_PATH);
  return folder;
}

const std::wstring kEcho = systemFolder() + L"\\relay-echo.exe";
const std::wstring kPowerShell = systemFolder() + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
const std::wstring kPublic = L"C:\\users\\Public";

// One argument as the C runtime reads it back (the quoting QProcess and
// Windows' own libraries apply).
std::wstring quoted(const std::wstring& argument) {
  // Backslashes alone need no quotes: back\slash goes out as it is. An empty argument does need
  // them, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  // Backslashes are counted, not written, until the next character shows what they mean: only a
  // run that ends at a quote has to be doubled.
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1: the pairs read back as n and the odd one makes
    // the quote literal. So a\\"b, with two, is written with five. Before any other character the
    // run is copied unchanged.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

std::wstring commandLine(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring line = quoted(program);
  for (const std::wstring& argument : arguments) line += L" " + quoted(argument);
  return line;
}

// Replaces a file that is already there and writes the bytes unchanged. A failed ASSERT here
// leaves only this function: the calling test is marked as failed but goes on.
void writeFile(const std::wstring& path, const std::string& content) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << utf8(path);
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, content.size());
}

// A child with its three standard streams on pipes, started as the client
// starts its tools. Its output is read as it comes, by a thread per stream.
class Child {
 public:
  // The command line is taken by value because CreateProcessW may write into the buffer it is
  // given. An empty folder means the child starts in the test's own working folder. If starting
  // fails, the test is marked as failed and the object stays usable: finish() then returns at
  // once.
  Child(const std::wstring& program, std::wstring line, const std::wstring& folder = {}) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childInput = nullptr, childOutput = nullptr, childError = nullptr;
    HANDLE output = nullptr, error = nullptr;
    if (!CreatePipe(&childInput, &m_input, &inherit, 0) ||
        !CreatePipe(&output, &childOutput, &inherit, 0) ||
        !CreatePipe(&error, &childError, &inherit, 0)) {
      ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
      return;
    }
    // The child must not inherit this side's ends. If it held a copy of the writing end of its own
    // input, closing m_input here would never give it an end of input.
    for (HANDLE own : {m_input, output, error}) SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput;
    startup.hStdOutput = childOutput;
    startup.hStdError = childError;
    PROCESS_INFORMATION started{};
    m_started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                               CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                               folder.empty() ? nullptr : folder.c_str(), &startup, &started);
    // Saved before the CloseHandle calls, which could overwrite it.
    const DWORD startError = GetLastError();
    // The child has its own copies now. While this process kept the writing ends of the output
    // pipes open, the readers would never see the end of the stream and joining them would hang.
    CloseHandle(childInput);
    CloseHandle(childOutput);
    CloseHandle(childError);
    // No reader exists yet to close these two handles, so they are closed here; m_input is left to
    // the destructor.
    if (!m_started) {
      ADD_FAILURE() << "cannot start " << utf8(line) << ": error " << startError;
      CloseHandle(output);
      CloseHandle(error);
      return;
    }
    CloseHandle(started.hThread);
    m_process = started.hProcess;
    // Each reader owns its pipe handle from here and closes it at the end. With one thread for
    // both streams, a child that fills the pipe not being read would block, and so would the test.
    m_readers.emplace_back([this, output] { collect(output, m_output); });
    m_readers.emplace_back([this, error] { collect(error, m_error); });
  }

  // Works after finish() as well as after a test that stopped halfway. A child still running is
  // ended before the joins, since the readers wait for its pipes to close, and the joins come
  // before the mutex and strings they use are destroyed.
  ~Child() {
    closeInput();
    if (m_process && WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT)
      TerminateProcess(m_process, 1);  // a failed test's child, started here
    for (std::thread& reader : m_readers) reader.join();
    if (m_process) CloseHandle(m_process);
  }

  // The bytes go out as given, so the caller chooses the line end. Call it before closeInput() or
  // finish().
  void write(const std::string& text) {
    DWORD written = 0;
    EXPECT_TRUE(
        WriteFile(m_input, text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
  }

  // Gives the child its end of input. Clearing the handle makes a second call harmless, which
  // matters because tests, finish() and the destructor may each call it.
  void closeInput() {
    if (m_input) CloseHandle(m_input);
    m_input = nullptr;
  }

  // Waits until standard output holds `text`; false, with what it saw,
  // when it does not come.
  ::testing::AssertionResult waitForOutput(const std::string& text) {
    // The condition is tested before the first wait, so text that came earlier is not missed. It
    // searches everything since the start, so a text that was already printed once matches at
    // once. The failure message reads the strings directly because the lock is still held;
    // output() would lock the same mutex again.
    std::unique_lock lock(m_mutex);
    if (m_changed.wait_for(lock, kPatience, [&] {
          return withoutCarriageReturns(m_output).find(text) != std::string::npos;
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "waited " << kPatience.count() << " s for \"" << text
                                         << "\" on standard output; it holds \"" << m_output
                                         << "\", standard error \"" << m_error << "\"";
  }

  // Closes the input, waits for the end; the exit code.
  DWORD finish() {
    // Comes before the wait: a child that reads to the end of its input would otherwise not
    // finish.
    closeInput();
    // For a child that never started: 0xFFFFFFFF, which matches none of the codes the tests
    // expect.
    if (!m_process) return static_cast<DWORD>(-1);
    const DWORD waited =
        WaitForSingleObject(m_process, static_cast<DWORD>(kPatience.count() * 1000));
    // After 60 s (60000 ms) the child is ended by force, as the joins below could otherwise wait
    // without limit.
    if (waited != WAIT_OBJECT_0) {
      ADD_FAILURE() << "waited " << kPatience.count() << " s for the child to end; output \""
                    << output() << "\", error \"" << error() << "\"";
      TerminateProcess(m_process, 1);
    }
    // Once the readers have ended, output() and error() hold everything the child wrote. The list
    // is cleared because the destructor joins whatever is left in it, and joining a thread twice
    // throws.
    for (std::thread& reader : m_readers) reader.join();
    m_readers.clear();
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return code;
  }

  bool started() const { return m_started; }
  std::string output() {
    std::lock_guard lock(m_mutex);
    return withoutCarriageReturns(m_output);
  }
  std::string error() {
    std::lock_guard lock(m_mutex);
    return withoutCarriageReturns(m_error);
  }

 private:
  // Runs on a reader thread until ReadFile fails, as it does once the last writing end is closed
  // and the pipe is empty. The lock is taken only to append, not while waiting for data, so the
  // test can look at the output meanwhile.
  void collect(HANDLE pipe, std::string& into) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard lock(m_mutex);
      into.append(buffer, got);
      m_changed.notify_all();
    }
    CloseHandle(pipe);
  }

  HANDLE m_input = nullptr;
  HANDLE m_process = nullptr;
  bool m_started = false;
  // Guards m_output and m_error, which the readers fill while the test reads them. The other
  // members belong to the test's thread.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_output, m_error;
  std::vector<std::thread> m_readers;
};

struct Result {
  DWORD code;
  std::string output, error;
};

// Runs a program to its end without any input: finish() closes the pipe at once, so a tool that
// reads sees an immediate end. Tests that must write, or pass a raw command line, use Child
// directly.
Result run(const std::wstring& program, const std::vector<std::wstring>& arguments,
           const std::wstring& folder = {}) {
  Child child(program, commandLine(program, arguments), folder);
  const DWORD code = child.finish();
  return {code, child.output(), child.error()};
}

std::string echoed(const std::vector<std::string>& arguments) {
  std::string out;
  for (const std::string& argument : arguments) out += "arg " + hex(argument) + "\n";
  return out + "arguments: " + std::to_string(arguments.size()) + "\n";
}

TEST(Relay, ArgumentsArriveExactly) {
  // By row: blanks, empty arguments, quotes, trailing backslashes, backslashes before quotes, text
  // outside ASCII, characters that a Windows or Linux shell would expand, and a script.
  const std::vector<std::vector<std::wstring>> cases = {
      {L"plain", L"two words", L"tab\there"},
      {L"", L"between empty ones", L""},
      {L"say \"hi\"", L"\"", L"\"\""},
      {L"C:\\Program Files\\", L"ends in two\\\\", L"\\\\server\\share\\"},
      {L"a\\\\\"b", L"\\\"", L"back\\slash"},
      {L"سلام دنیا", L"ترولو", L"Tarvolo «ترولو» 'x'"},
      {L"%PATH%", L"^&|<>", L"$HOME", L"`whoami`", L"a;b"},
      // A script as the client passes it: one argument over several lines.
      {L"-Command", L"$p='198.18.0.0/15'; $gw=\"x\"\nif (-not $old) { Write-Output 'OK|' }\r\n"},
  };
  for (const auto& arguments : cases) {
    std::vector<std::wstring> line = {L"args"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    std::vector<std::string> expected;
    for (const std::wstring& argument : arguments) expected.push_back(utf8(argument));
    const Result result = run(kEcho, line);
    EXPECT_EQ(result.code, 0u) << result.error;
    EXPECT_EQ(result.output, echoed(expected)) << utf8(commandLine(kEcho, line));
  }
}

TEST(Relay, CommandLinesAreReadByWindowsRules) {
  struct Case {
    std::wstring line;
    std::vector<std::string> expected;
  };
  // The program name's own rule: quotes only group, a backslash is a
  // character, the name ends at a space outside quotes.
  const std::wstring program = L"\"" + systemFolder() + L"\\\"relay-echo.exe args ";
  // Quotes may open and close within an argument: in "a b"c" d" the c stands outside them, yet no
  // blank does, so all of it is one argument, a bc d.
  const std::vector<Case> cases = {
      {L"\"a\"\"b c\" d", {"a\"b c", "d"}},  // "" inside quotes: a quote, still quoted
      {L"a\\\\\"b c\"", {"a\\b c"}},         // 2n backslashes, quote: n, and the quote groups
      {L"a\\\\\\\"b", {"a\\\"b"}},           // 2n+1 backslashes, quote: n and a literal quote
      {L"a\\b\\\\c", {"a\\b\\\\c"}},         // backslashes before other characters stand
      {L"\"a b\"c\" d\"", {"a bc d"}},       {L"  spaced\t\tout  ", {"spaced", "out"}},
      {L"\"unterminated", {"unterminated"}}, {L"\"\"", {""}},
  };
  for (const Case& c : cases) {
    // Not through run(), which would quote the line again and hide the raw forms under test.
    Child child(kEcho, program + c.line);
    const DWORD code = child.finish();
    EXPECT_EQ(code, 0u) << child.error();
    EXPECT_EQ(child.output(), echoed(c.expected)) << utf8(c.line);
  }
}

TEST(Relay, InputAndOutputFlowAtOnceAndTheInputEnds) {
  Child echo(kEcho, commandLine(kEcho, {L"lines"}));
  ASSERT_TRUE(echo.started());
  // Each answer is awaited before the next line is written, so a relay that held the input back
  // until its end would fail here.
  echo.write("first\n");
  EXPECT_TRUE(echo.waitForOutput("echo: first\n"));
  echo.write("second line\r\n");
  EXPECT_TRUE(echo.waitForOutput("echo: second line\n"));
  echo.closeInput();
  EXPECT_TRUE(echo.waitForOutput("end of input\n"));
  EXPECT_EQ(echo.finish(), 0u);
  EXPECT_EQ(echo.output(), "echo: first\necho: second line\nend of input\n");

  // The warm PowerShell of a tunnel run: one statement at a time.
  const std::vector<std::wstring> warm = {L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy",
                                          L"Bypass",     L"-Command",        L"-"};
  Child powershell(kPowerShell, commandLine(kPowerShell, warm));
  ASSERT_TRUE(powershell.started());
  powershell.write("Write-Output 'ready 1'\r\n");
  EXPECT_TRUE(powershell.waitForOutput("ready 1\n"));
  powershell.write("Write-Output 'ready 2'\r\n");
  // Waits for both lines together, since the output is searched from its start; this also shows
  // that nothing was printed between them.
  EXPECT_TRUE(powershell.waitForOutput("ready 1\nready 2\n"));
  EXPECT_EQ(powershell.finish(), 0u) << powershell.error();
}

TEST(Relay, ExitCodesAndErrorOutputComeBack) {
  const Result echo = run(kEcho, {L"exit", L"7"});
  EXPECT_EQ(echo.code, 7u);
  EXPECT_EQ(echo.output, "");
  EXPECT_EQ(echo.error, "leaving with 7\n");

  // Windows' code above 255, which Linux keeps as its low 8 bits.
  const Result query = run(systemFolder() + L"\\sc.exe", {L"query", L"WireGuardTunnel$Tarvolo"});
  // 1060 is 4 * 256 + 36, so a code passed on as a Linux exit status would arrive as 36.
  EXPECT_EQ(query.code, 1060u);
  EXPECT_NE(query.output.find("[SC] EnumQueryServicesStatus:OpenService FAILED 1060:"),
            std::string::npos)
      << query.output;

  const Result admin = run(systemFolder() + L"\\fltmc.exe", {});
  EXPECT_EQ(admin.code, 0u) << admin.error;  // wine runs every program elevated, as root here

  const Result flush = run(systemFolder() + L"\\ipconfig.exe", {L"/flushdns"});
  EXPECT_EQ(flush.code, 0u) << flush.error;
  EXPECT_NE(flush.output.find("Successfully flushed the DNS Resolver Cache."), std::string::npos)
      << flush.output;

  // The real wg, its input included.
  const std::wstring wg = programFiles() + L"\\WireGuard\\wg.exe";
  const Result key = run(wg, {L"genkey"});
  EXPECT_EQ(key.code, 0u) << key.error;
  // 32 bytes make 44 base64 characters, and the line end is the 45th; a carriage return is already
  // removed. It is an ASSERT because the key is the next command's input.
  ASSERT_EQ(key.output.size(), 45u) << key.output;  // 32 bytes in base64 and a line end
  Child pubkey(wg, commandLine(wg, {L"pubkey"}));
  pubkey.write(key.output);
  EXPECT_EQ(pubkey.finish(), 0u) << pubkey.error();
  EXPECT_EQ(pubkey.output().size(), 45u) << pubkey.output();
  // A public key has the same length as a private one, so only this tells an answer from an echo
  // of the input.
  EXPECT_NE(pubkey.output(), key.output);
}

TEST(Relay, WindowsPathsInAndOut) {
  // where.exe answers with Windows paths.
  const std::wstring folder = programFiles() + L"\\WireGuard\\";
  for (const wchar_t* tool : {L"wireguard.exe", L"wg.exe"}) {
    const Result where = run(systemFolder() + L"\\where.exe", {tool});
    EXPECT_EQ(where.code, 0u) << where.error;
    // The whole output is compared, so a second match or a Linux path would fail.
    EXPECT_EQ(where.output, utf8(folder + tool) + "\n");
  }
  const Result missing = run(systemFolder() + L"\\where.exe", {L"no-such-tool.exe"});
  EXPECT_EQ(missing.code, 1u);
  EXPECT_NE(missing.error.find("Could not find files"), std::string::npos) << missing.error;

  // A configuration path, absolute or relative to the working folder, in
  // any letter case, reaches the prefix's file: the stand-in reads it.
  writeFile(kPublic + L"\\Tarvolo.conf", "[Marker-45]\n");
  const std::wstring wireguard = folder + L"wireguard.exe";
  // The failure is the proof: the error names the section written to the file just above, so the
  // file was really read. The bare name is found through the working folder given to run().
  for (const std::wstring& path :
       {kPublic + L"\\Tarvolo.conf", std::wstring(L"c:\\USERS\\public\\..\\Public\\Tarvolo.conf"),
        std::wstring(L"Tarvolo.conf")}) {
    const Result install = run(wireguard, {L"/installtunnelservice", path}, kPublic);
    EXPECT_EQ(install.code, 1u) << utf8(path);
    EXPECT_NE(install.error.find("unknown section [marker-45]"), std::string::npos)
        << utf8(path) << ": " << install.error;
  }

  // A path inside a PowerShell script's literal, likewise.
  writeFile(kPublic + L"\\wireguard-installer.exe",
            "MZ WINSIM-AUTHENTICODE:Valid\nWINSIM-SIGNER:WireGuard LLC\n");
  const std::wstring script =
      L"$s=Get-AuthenticodeSignature -LiteralPath 'C:\\Users\\Public\\wireguard-installer.exe'; "
      L"Write-Output ([string]$s.Status); if($s.SignerCertificate){ Write-Output "
      L"$s.SignerCertificate.GetNameInfo('SimpleName', $false) }";
  const Result signature = run(kPowerShell, {L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy",
                                             L"Bypass", L"-Command", script});
  EXPECT_EQ(signature.code, 0u) << signature.error;
  EXPECT_EQ(signature.output, "Valid\nWireGuard LLC\n");
}

TEST(Relay, RefusesWhatItDoesNotKnow) {
  // A tool the server does not know: the relay under another name.
  wchar_t temporary[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temporary);
  const std::wstring unknown = std::wstring(temporary) + L"unknown-tool.exe";
  // A copy of a known tool, so only its file name can be the reason for the refusal. FALSE lets it
  // replace one left from an earlier run.
  ASSERT_TRUE(CopyFileW((systemFolder() + L"\\sc.exe").c_str(), unknown.c_str(), FALSE));
  const std::wstring self = std::to_wstring(GetCurrentProcessId());
  const std::wstring wg = programFiles() + L"\\WireGuard\\wg.exe";
  struct Case {
    std::wstring program;
    std::vector<std::wstring> arguments;
    std::string why;
  };
  const std::vector<Case> cases = {
      {unknown, {L"query", L"x"}, "unknown-tool.exe is not one of the tools"},
      {systemFolder() + L"\\taskkill.exe", {L"/PID", self, L"/F"}, "/PID is refused"},
      {systemFolder() + L"\\taskkill.exe", {L"/F", L"/pid", self}, "/PID is refused"},
      {wg, {L"setconf", L"Tarvolo", L"C:\\users\\Public\\Tarvolo.conf"}, "setconf is refused"},
      {programFiles() + L"\\WireGuard\\wireguard.exe",
       {L"/installtunnelservice", L"Z:\\etc\\Tarvolo.conf"},
       "only drive C: is mapped"},
      {programFiles() + L"\\WireGuard\\wireguard.exe",
       {L"/installtunnelservice", L"\\\\server\\share\\Tarvolo.conf"},
       "UNC and device paths"},
      {systemFolder() + L"\\where.exe", {L"C:\\windows:sc.exe"}, "only a file name"},
      {kPowerShell,
       {L"-NoProfile", L"-NonInteractive", L"-Command",
        L"Start-Process -FilePath 'C:\\windows\\system32\\notepad.exe' -Verb RunAs"},
       "a script that starts a program is refused"},
  };
  // The empty standard output checks that nothing of the tool's answer came along with the
  // refusal.
  for (const Case& c : cases) {
    const Result result = run(c.program, c.arguments);
    EXPECT_EQ(result.code, kRefused) << utf8(commandLine(c.program, c.arguments));
    EXPECT_NE(result.error.find("winsim relay: refused: "), std::string::npos) << result.error;
    EXPECT_NE(result.error.find(c.why), std::string::npos) << result.error;
    EXPECT_EQ(result.output, "");
  }
  DeleteFileW(unknown.c_str());

  // Nor does the PowerShell stand-in look a Windows process number up.
  const Result query = run(
      kPowerShell, {L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy", L"Bypass", L"-Command",
                    L"$p=Get-CimInstance Win32_Process -Filter ('ProcessId=' + " + self +
                        L"); if($p){ Write-Output $p.Name; Write-Output $p.CommandLine }"});
  EXPECT_EQ(query.code, 1u);
  EXPECT_NE(query.error.find("the process numbers of a Windows program under wine are not Linux's"),
            std::string::npos)
      << query.error;
  EXPECT_EQ(query.output, "");

  // By image name the stand-in ends nothing either: it knows only /PID.
  const Result byName =
      run(systemFolder() + L"\\taskkill.exe", {L"/IM", L"relay_tests.exe", L"/F"});
  EXPECT_NE(byName.code, 0u);
  EXPECT_NE(byName.error.find("Invalid argument/option - '/IM'"), std::string::npos)
      << byName.error;
}

// The relay's own failures: no server named in the prefix, or a wrong
// token, which the server answers by closing the connection.
TEST(Relay, WithoutItsServerTheRelaySaysSo) {
  wchar_t windows[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring config = std::wstring(windows) + L"\\winsim-relay.txt";
  const std::wstring kept = config + L".kept";
  HANDLE file = CreateFileW(config.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char text[256] = {};
  DWORD got = 0;
  // One byte less than the buffer, so the zeroed last one always ends the text.
  ReadFile(file, text, sizeof text - 1, &got, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(MoveFileW(config.c_str(), kept.c_str()));
  // Puts the real configuration back however the test ends, a failed ASSERT included, as every
  // other test needs it. It replaces the file because one with the wrong token may be there by
  // then. It holds references, so both paths must be declared before it.
  struct Restore {
    const std::wstring& from;
    const std::wstring& to;
    ~Restore() { MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING); }
  } restore{kept, config};

  const std::wstring sc = systemFolder() + L"\\sc.exe";
  const Result alone = run(sc, {L"query", L"WireGuardTunnel$Tarvolo"});
  EXPECT_EQ(alone.code, kRelayFailed);
  EXPECT_NE(alone.error.find("winsim relay: cannot read winsim-relay.txt"), std::string::npos)
      << alone.error;

  std::string wrong(text);
  // Without a space, find gives npos and adding 1 wraps to 0; a space in first place gives 1. The
  // check below rejects both.
  const size_t token = wrong.find(' ') + 1;
  ASSERT_GT(token, 1u) << wrong;
  // Changes the token's first character and keeps its length: '0' becomes '1', anything else '0',
  // so the result always differs.
  wrong[token] = wrong[token] == '0' ? '1' : '0';
  writeFile(config, wrong);
  const Result refused = run(sc, {L"query", L"WireGuardTunnel$Tarvolo"});
  // The same code as without a configuration; only the message tells the two failures apart.
  EXPECT_EQ(refused.code, kRelayFailed);
  EXPECT_NE(refused.error.find("winsim relay: the stand-ins' server closed the call"),
            std::string::npos)
      << refused.error;
  EXPECT_EQ(refused.output, "");
}

}  // namespace
