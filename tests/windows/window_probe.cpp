// Works a program's top-level window from outside, as the desktop does, for
// the tests of the Windows program under wine:
//   window_probe shown TITLE SECONDS  waits until a visible, fully opaque
//                                     window titled TITLE exists (the
//                                     program shows its window at its
//                                     first frame); prints the wait in ms
//   window_probe close TITLE          asks it to close (WM_CLOSE, as the
//                                     title bar's close button does)
//   window_probe gone TITLE SECONDS   waits until no such window exists
// Exit code 0 when done, 1 when the wait ran out or no window was found,
// 2 for wrong arguments.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

struct Search {
  std::wstring title;
  HWND found = nullptr;
};

BOOL CALLBACK visit(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  if (search->title == title && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND findWindow(const std::wstring& title) {
  Search search{title};
  EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool opaque(HWND window) {
  if (!(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED)) return true;
  BYTE alpha = 255;
  DWORD flags = 0;
  if (!GetLayeredWindowAttributes(window, nullptr, &alpha, &flags)) return true;
  return !(flags & LWA_ALPHA) || alpha == 255;
}

std::wstring wide(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring result(length > 0 ? length - 1 : 0, L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), length);
  return result;
}

template <typename Check>
int waitFor(Check check, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  std::printf("%lld\n", static_cast<long long>(waited.count()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string command = argv[1];
  const std::wstring title = wide(argv[2]);
  if (command == "shown" && argc == 4) {
    return waitFor(
        [&] {
          HWND window = findWindow(title);
          return window && opaque(window);
        },
        std::atof(argv[3]));
  }
  if (command == "gone" && argc == 4)
    return waitFor([&] { return findWindow(title) == nullptr; }, std::atof(argv[3]));
  if (command == "close" && argc == 3) {
    HWND window = findWindow(title);
    if (!window) return 1;
    return PostMessageW(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  return 2;
}
