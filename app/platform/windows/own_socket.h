#pragma once
// A socket of this process alone. Windows makes a socket's handle
// inheritable unless told otherwise, and every child process started with
// inherited handles (any child whose standard streams are redirected, as
// the program starts its tools) would then hold it too: a port stays bound
// after the program closes its socket, for as long as such a child lives.
#include <winsock2.h>

namespace tarvolo::win32 {

// socket(family, type, protocol), overlapped as socket() makes it, with a
// handle no child process inherits; INVALID_SOCKET (WSAGetLastError) on
// failure.
SOCKET openOwnSocket(int family, int type, int protocol);

}  // namespace tarvolo::win32
