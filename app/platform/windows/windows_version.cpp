/*
 * Gathers the facts that identify the running Windows and turns them into one line of text.
 * readWindowsVersion takes the numbers from ntdll, the names and revision from one registry key,
 * and the architecture from kernel32; each source can fail alone and then leaves its field empty
 * or zero. describeWindows works only on the struct it is given, leaves out what is missing, and
 * so can be called with made-up values. No state is kept between calls.
 */
#include "platform/windows/windows_version.h"

#include <windows.h>

#include <cwctype>

namespace tarvolo::win32 {
namespace {

constexpr const wchar_t* kCurrentVersionKey = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// The longest registry text taken, in UTF-16 units with its terminating zero;
// a longer value counts as absent.
constexpr DWORD kMaxTextUnits = 128;
// From this build on describeWindows says 11, since neither the major version nor the product name
// tells it from 10.
constexpr unsigned long kFirstWindows11Build = 22000;

// A REG_SZ value of the key, without control characters; empty when it is
// absent, of another type or too long.
std::wstring registryText(const wchar_t* name) {
  wchar_t buffer[kMaxTextUnits] = {};
  DWORD size = sizeof buffer;
  // The flags refuse other value types and read the 64-bit view of the registry even from a 32-bit
  // process. The size goes in as bytes, 256 here, and a longer value makes the call fail instead
  // of being cut.
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, name,
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
    return {};
  std::wstring text;
  for (const wchar_t* c = buffer; c < buffer + kMaxTextUnits && *c; ++c)
    if (*c >= 0x20 && *c != 0x7f) text += *c;
  const size_t first = text.find_first_not_of(L' ');
  const size_t last = text.find_last_not_of(L' ');
  // Text of nothing but spaces has no first character to keep and becomes empty, so callers need
  // only test for empty.
  return first == std::wstring::npos ? std::wstring() : text.substr(first, last - first + 1);
}

// A REG_DWORD value of the key; 0 when it is absent or of another type.
unsigned long registryNumber(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kCurrentVersionKey, name,
                     RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value,
                     &size) != ERROR_SUCCESS)
    return 0;
  return value;
}

using RtlGetVersionFunction = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);

// Looked up by name: IsWow64Process2 is newer than the first Windows 10.
template <typename Function>
Function systemFunction(const wchar_t* module, const char* name) {
  // Finds a module already loaded and takes no reference to it, so there is nothing to free.
  const HMODULE handle = ::GetModuleHandleW(module);
  if (!handle) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(handle, name)));
}

// The machine's own architecture, also when this program runs emulated
// (x64 on ARM64, where GetNativeSystemInfo gives the emulated one).
std::wstring nativeArchitecture() {
  if (const auto isWow64Process2 =
          systemFunction<IsWow64Process2Function>(L"kernel32.dll", "IsWow64Process2")) {
    USHORT process = 0;
    USHORT native = 0;
    // Only the native machine is used; the process value is there because the call requires it. If
    // the call fails, the older query below answers.
    if (isWow64Process2(::GetCurrentProcess(), &process, &native)) return machineName(native);
  }
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  // Translated to the IMAGE_FILE_MACHINE values so that both ways share the names in machineName.
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return machineName(IMAGE_FILE_MACHINE_AMD64);
    case PROCESSOR_ARCHITECTURE_ARM64:
      return machineName(IMAGE_FILE_MACHINE_ARM64);
    case PROCESSOR_ARCHITECTURE_INTEL:
      return machineName(IMAGE_FILE_MACHINE_I386);
    case PROCESSOR_ARCHITECTURE_ARM:
      return machineName(IMAGE_FILE_MACHINE_ARMNT);
    default:
      return {};
  }
}

// "Windows 10" as a whole word in `name`, or npos.
size_t windows10At(const std::wstring& name) {
  const std::wstring word = L"Windows 10";
  for (size_t at = name.find(word); at != std::wstring::npos; at = name.find(word, at + 1)) {
    const size_t end = at + word.size();
    // A digit right after the match means a longer number: "Windows 10 Pro" matches, "Windows 100"
    // does not and the search goes on one character later.
    if (end == name.size() || !std::iswdigit(name[end])) return at;
  }
  return std::wstring::npos;
}

}  // namespace

std::wstring machineName(unsigned short machine) {
  switch (machine) {
    case IMAGE_FILE_MACHINE_AMD64:
      return L"x64";
    case IMAGE_FILE_MACHINE_ARM64:
      return L"arm64";
    case IMAGE_FILE_MACHINE_I386:
      return L"x86";
    case IMAGE_FILE_MACHINE_ARMNT:
      return L"arm";
    default:
      return {};
  }
}

WindowsVersion readWindowsVersion() {
  WindowsVersion version;
  if (const auto rtlGetVersion =
          systemFunction<RtlGetVersionFunction>(L"ntdll.dll", "RtlGetVersion")) {
    RTL_OSVERSIONINFOW info{};
    // The size must be set before the call, which uses it to tell which form of the structure it
    // was given.
    info.dwOSVersionInfoSize = sizeof info;
    // Zero is STATUS_SUCCESS; otherwise the three numbers stay 0, which describeWindows takes as
    // unknown.
    if (rtlGetVersion(&info) == 0) {
      version.major = info.dwMajorVersion;
      version.minor = info.dwMinorVersion;
      version.build = info.dwBuildNumber;
    }
  }
  version.revision = registryNumber(L"UBR");
  version.productName = registryText(L"ProductName");
  version.editionId = registryText(L"EditionID");
  version.displayVersion = registryText(L"DisplayVersion");
  if (version.displayVersion.empty()) version.displayVersion = registryText(L"ReleaseId");
  version.architecture = nativeArchitecture();
  return version;
}

std::wstring describeWindows(const WindowsVersion& version) {
  const bool windows11 = version.build >= kFirstWindows11Build;
  std::wstring name = version.productName;
  // Builds a name from the parts: major 10, build 19045 and edition "Professional" give "Windows
  // 10 Professional", and with nothing known it is just "Windows".
  if (name.empty()) {
    name = L"Windows";
    if (windows11)
      name += L" 11";
    else if (version.major > 0)
      name += L" " + std::to_wstring(version.major);
    if (!version.editionId.empty()) name += L" " + version.editionId;
  } else if (windows11) {
    const size_t at = windows10At(name);
    // 10 is the length of "Windows 10", so what follows it, such as " Pro", stays. A name without
    // that word is left as it is.
    if (at != std::wstring::npos) name.replace(at, 10, L"Windows 11");
  }
  if (!version.displayVersion.empty()) name += L" " + version.displayVersion;
  std::wstring details;
  if (version.build > 0) {
    details = L"build " + std::to_wstring(version.build);
    // The revision appears only behind a build, since alone it would say nothing.
    if (version.revision > 0) details += L"." + std::to_wstring(version.revision);
  }
  if (!version.architecture.empty()) {
    if (!details.empty()) details += L", ";
    details += version.architecture;
  }
  return details.empty() ? name : name + L" (" + details + L")";
}

}  // namespace tarvolo::win32
