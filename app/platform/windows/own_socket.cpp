#include "platform/windows/own_socket.h"

namespace tarvolo::win32 {

SOCKET openOwnSocket(int family, int type, int protocol) {
  // The flag rather than SetHandleInformation afterwards: a layered
  // service provider may hand out a handle that call cannot change, and a
  // child started in between would inherit it.
  return ::WSASocketW(family, type, protocol, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace tarvolo::win32
