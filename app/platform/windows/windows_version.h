#pragma once
// Which Windows this is, for a person to read (a support report): the
// version and build as the kernel gives them (RtlGetVersion, which no
// compatibility shim changes, unlike GetVersionEx), the edition and release
// as the registry names them, and the machine's own architecture. Plain
// Win32, no Qt.
#include <string>

namespace tarvolo::win32 {

struct WindowsVersion {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long build = 0;
  unsigned long revision = 0;   // the update build revision (UBR); 0 when unknown
  std::wstring productName;     // "Windows 10 Pro" (still "10" on Windows 11)
  std::wstring editionId;       // "Professional"
  std::wstring displayVersion;  // "22H2", or the older ReleaseId "1909"
  std::wstring architecture;    // "x64", "arm64", "x86", "arm"; empty when unknown
};

// This machine's. Never throws; what cannot be read is left empty.
WindowsVersion readWindowsVersion();

// "Windows 11 Pro 23H2 (build 22631.2861, x64)": the product name (from
// the edition when the registry names none), called Windows 11 from build
// 22000 on, the release, then the build, its revision and the architecture.
std::wstring describeWindows(const WindowsVersion& version);

// The name of an IMAGE_FILE_MACHINE_* value ("x64" for AMD64); empty for
// one not listed.
std::wstring machineName(unsigned short machine);

}  // namespace tarvolo::win32
