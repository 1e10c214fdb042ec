#include "platform/windows/shell_reveal.h"

#include <windows.h>
// Before the shell's automation headers: shellapi.h names ShellExecute as
// a macro, which must apply to IShellDispatch2's method of that name too.
#include <shellapi.h>
//
#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

#include "platform/windows/known_folders.h"

namespace tarvolo::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// COM for the calling thread, for as long as this lives. A thread already
// in the multithreaded apartment keeps it (COM works there too).
class ComApartment {
 public:
  ComApartment()
      : m_result(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(m_result)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool usable() const { return SUCCEEDED(m_result) || m_result == RPC_E_CHANGED_MODE; }

 private:
  HRESULT m_result;
};

// A VARIANT that clears itself.
class Variant {
 public:
  Variant() { ::VariantInit(&m_value); }
  explicit Variant(LONG number) : Variant() {
    m_value.vt = VT_I4;
    m_value.lVal = number;
  }
  // Text; empty (VT_EMPTY) when it cannot be allocated, which `holds` says.
  explicit Variant(const wchar_t* text) : Variant() {
    m_value.bstrVal = ::SysAllocString(text);
    if (m_value.bstrVal) m_value.vt = VT_BSTR;
  }
  ~Variant() { ::VariantClear(&m_value); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;
  VARIANT* get() { return &m_value; }
  const VARIANT& value() const { return m_value; }
  bool holds(VARTYPE type) const { return m_value.vt == type; }

 private:
  VARIANT m_value;
};

bool isDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The automation object of the desktop's own folder view: the shell that
// the signed-in user's Explorer runs. Null when there is none to reach.
ComPtr<IShellDispatch2> desktopShellDispatch(HWND& desktopWindow) {
  ComPtr<IShellWindows> windows;
  if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER,
                                IID_PPV_ARGS(&windows))))
    return nullptr;
  Variant location(static_cast<LONG>(CSIDL_DESKTOP));
  Variant root;
  LONG window = 0;
  ComPtr<IDispatch> found;
  // S_FALSE, with nothing, when no desktop window is registered.
  if (windows->FindWindowSW(location.get(), root.get(), SWC_DESKTOP, &window, SWFO_NEEDDISPATCH,
                            &found) != S_OK ||
      !found)
    return nullptr;
  desktopWindow = reinterpret_cast<HWND>(static_cast<LONG_PTR>(window));
  ComPtr<IServiceProvider> services;
  ComPtr<IShellBrowser> browser;
  ComPtr<IShellView> view;
  ComPtr<IDispatch> background;
  ComPtr<IShellFolderViewDual> folderView;
  ComPtr<IDispatch> application;
  ComPtr<IShellDispatch2> shell;
  if (FAILED(found.As(&services)) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_PPV_ARGS(&browser))) || !browser ||
      FAILED(browser->QueryActiveShellView(&view)) || !view ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_PPV_ARGS(&background))) || !background ||
      FAILED(background.As(&folderView)) || FAILED(folderView->get_Application(&application)) ||
      !application || FAILED(application.As(&shell)))
    return nullptr;
  return shell;
}

// Has the desktop's shell start `program` with `parameters`.
bool startFromDesktopShell(const std::wstring& program, const std::wstring& parameters) {
  HWND desktopWindow = nullptr;
  const ComPtr<IShellDispatch2> shell = desktopShellDispatch(desktopWindow);
  if (!shell) return false;
  Variant file(program.c_str());
  Variant arguments(parameters.c_str());
  Variant folder(L"");
  Variant operation(L"open");
  Variant show(static_cast<LONG>(SW_SHOWNORMAL));
  if (!file.holds(VT_BSTR) || !arguments.holds(VT_BSTR) || !folder.holds(VT_BSTR) ||
      !operation.holds(VT_BSTR))
    return false;
  // The window Explorer opens may come to the front although the user's
  // input went to this program last.
  DWORD shellProcess = 0;
  if (desktopWindow && ::GetWindowThreadProcessId(desktopWindow, &shellProcess) && shellProcess)
    ::AllowSetForegroundWindow(shellProcess);
  return SUCCEEDED(shell->ShellExecute(file.value().bstrVal, arguments.value(), folder.value(),
                                       operation.value(), show.value()));
}

}  // namespace

bool isRevealablePath(std::wstring_view path) {
  if (path.size() < 4 || path.size() >= 32767) return false;
  for (const wchar_t c : path)
    if (c < 0x20 || c == 0x7f || c == L'"' || c == L'/') return false;
  const bool drive = isDriveLetter(path[0]) && path[1] == L':' && path[2] == L'\\';
  const bool share =
      path.substr(0, 2) == L"\\\\" && path[2] != L'?' && path[2] != L'.' && path[2] != L'\\';
  return drive || share;
}

bool revealInUserShell(const std::wstring& path) {
  if (!isRevealablePath(path)) return false;
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  const std::wstring windows = knownFolderPath(KnownFolder::Windows);
  if (windows.empty()) return false;
  const ComApartment apartment;
  if (!apartment.usable()) return false;
  return startFromDesktopShell(windows + L"\\explorer.exe", L"/select,\"" + path + L"\"");
}

bool isOpenablePage(std::wstring_view url) {
  if (url.size() >= 2048) return false;
  for (const wchar_t c : url)
    if (c <= 0x20 || c >= 0x7f || c == L'"' || c == L'\\') return false;
  std::wstring lower(url);
  for (wchar_t& c : lower)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  for (const std::wstring_view scheme : {L"https://", L"http://"})
    if (lower.size() > scheme.size() && lower.compare(0, scheme.size(), scheme) == 0 &&
        lower[scheme.size()] != L'/')
      return true;
  return false;
}

bool openPageInUserShell(const std::wstring& url) {
  if (!isOpenablePage(url)) return false;
  const ComApartment apartment;
  if (!apartment.usable()) return false;
  return startFromDesktopShell(url, L"");
}

}  // namespace tarvolo::win32
