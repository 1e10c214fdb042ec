// The stand-ins' Windows face: this one program is placed in a wine prefix
// under each Windows tool's name (system32\sc.exe, ...\powershell.exe,
// Program Files\WireGuard\wg.exe, ...). It hands its raw command line, its
// working folder and its standard input to the server of relay_server.py
// on 127.0.0.1, which runs the Linux stand-in of the tool its own file is
// named after, and it writes the stand-in's standard output and error as
// they come and exits with the stand-in's exit code. Input and output flow
// at once (a PowerShell reading its commands from standard input answers
// each before the next), and the end of the input reaches the stand-in.
//
// The server's port and the token it asks for are in the prefix's Windows
// folder, winsim-relay.txt ("PORT TOKEN"), which the server writes when it
// listens, readable only by the prefix's owner.
//
// A frame is a type byte, a 4-byte big-endian length and the payload.
// Relay to server: T token, M this file's path, L command line, W working
// folder (UTF-8), then I input, Z its end. Server to relay: O output, E
// error output, X exit code (4 bytes, big-endian).
//
// When the server cannot be reached or goes away before the exit code, the
// relay says so on standard error and exits with 1067
// (ERROR_PROCESS_ABORTED).
#include <winsock2.h>
#include <ws2tcpip.h>
//
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#define RELAY_FAILED 1067
#define CHUNK 65536
#define MAX_FRAME (1 << 20)

static SOCKET server = INVALID_SOCKET;

static void write_all(HANDLE handle, const char* data, DWORD size) {
  if (handle == NULL || handle == INVALID_HANDLE_VALUE) return;
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, size, &written, NULL) || written == 0) return;  // reader gone
    data += written;
    size -= written;
  }
}

static void fail(const char* what, DWORD error) {
  char text[512];
  const int size =
      snprintf(text, sizeof text, "winsim relay: %s (error %lu)\r\n", what, (unsigned long)error);
  if (size > 0) write_all(GetStdHandle(STD_ERROR_HANDLE), text, (DWORD)strlen(text));
  ExitProcess(RELAY_FAILED);
}

// UTF-8 of a wide string; unpaired surrogates become U+FFFD.
static char* utf8(const wchar_t* text, int* size) {
  *size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char* out = *size > 0 ? malloc((size_t)*size) : NULL;
  if (out == NULL || WideCharToMultiByte(CP_UTF8, 0, text, -1, out, *size, NULL, NULL) != *size)
    fail("cannot convert the command line to UTF-8", GetLastError());
  *size -= 1;  // without the final null
  return out;
}

static int send_all(const char* data, int size) {
  while (size > 0) {
    const int sent = send(server, data, size, 0);
    if (sent <= 0) return 0;
    data += sent;
    size -= sent;
  }
  return 1;
}

static int send_frame(char type, const char* data, int size) {
  unsigned char header[5] = {(unsigned char)type, (unsigned char)(size >> 24),
                             (unsigned char)(size >> 16), (unsigned char)(size >> 8),
                             (unsigned char)size};
  return send_all((const char*)header, 5) && send_all(data, size);
}

static int receive_all(char* data, int size) {
  while (size > 0) {
    const int got = recv(server, data, size, 0);
    if (got <= 0) return 0;
    data += got;
    size -= got;
  }
  return 1;
}

static int send_text(char type, const wchar_t* text) {
  int size = 0;
  char* bytes = utf8(text, &size);
  const int sent = send_frame(type, bytes, size);
  free(bytes);
  return sent;
}

// Reads PORT and TOKEN from winsim-relay.txt in the Windows folder.
static void read_config(unsigned short* port, char* token, size_t token_size) {
  wchar_t path[MAX_PATH + 32];
  const UINT length = GetSystemWindowsDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) fail("cannot find the Windows folder", GetLastError());
  wcscat(path, L"\\winsim-relay.txt");
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE)
    fail("cannot read winsim-relay.txt in the Windows folder: is the stand-ins' server running?",
         GetLastError());
  char text[256] = {0};
  DWORD got = 0;
  const BOOL read = ReadFile(file, text, sizeof text - 1, &got, NULL);
  CloseHandle(file);
  unsigned int number = 0;
  char format[32];
  snprintf(format, sizeof format, "%%u %%%us", (unsigned)(token_size - 1));
  if (!read || sscanf(text, format, &number, token) != 2 || number == 0 || number > 65535)
    fail("winsim-relay.txt does not hold a port and a token", 0);
  *port = (unsigned short)number;
}

static DWORD WINAPI forward_input(LPVOID unused) {
  (void)unused;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  static char buffer[CHUNK];
  if (input != NULL && input != INVALID_HANDLE_VALUE) {
    // A pipe's writer that closes it ends the input with a failed read (a
    // Windows pipe) or with a read of nothing (a Linux pipe under wine, as
    // a file's end); a writer that writes nothing would end it too.
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, NULL) && got > 0) {
      if (!send_frame('I', buffer, (int)got)) return 0;  // the exit code decides
    }
  }
  send_frame('Z', NULL, 0);
  return 0;
}

int main(void) {
  unsigned short port = 0;
  char token[129] = {0};
  read_config(&port, token, sizeof token);

  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) fail("cannot start Winsock", WSAGetLastError());
  server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (server == INVALID_SOCKET) fail("cannot make a socket", WSAGetLastError());
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(server, (struct sockaddr*)&address, sizeof address) != 0)
    fail("cannot reach the stand-ins' server on 127.0.0.1", WSAGetLastError());
  const BOOL on = TRUE;  // each line of a conversation goes out at once
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);

  static wchar_t module[32768];
  const DWORD length = GetModuleFileNameW(NULL, module, sizeof module / sizeof module[0]);
  if (length == 0 || length >= sizeof module / sizeof module[0])
    fail("cannot read the relay's own file name", GetLastError());
  static wchar_t folder[32768];
  const DWORD folder_length = GetCurrentDirectoryW(sizeof folder / sizeof folder[0], folder);
  if (folder_length == 0 || folder_length >= sizeof folder / sizeof folder[0])
    fail("cannot read the working folder", GetLastError());
  // A server that does not know the token closes the connection.
  if (!send_frame('T', token, (int)strlen(token)) || !send_text('M', module) ||
      !send_text('L', GetCommandLineW()) || !send_text('W', folder))
    fail("the stand-ins' server closed the call before it began", WSAGetLastError());

  HANDLE thread = CreateThread(NULL, 0, forward_input, NULL, 0, NULL);
  if (thread == NULL) fail("cannot start the input's thread", GetLastError());
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  static char buffer[MAX_FRAME];
  for (;;) {
    unsigned char header[5];
    if (!receive_all((char*)header, 5))
      fail("the stand-ins' server closed the call before its exit code", WSAGetLastError());
    const unsigned long size = ((unsigned long)header[1] << 24) | ((unsigned long)header[2] << 16) |
                               ((unsigned long)header[3] << 8) | header[4];
    if (size > MAX_FRAME) fail("the stand-ins' server sent a frame too large", 0);
    if (size > 0 && !receive_all(buffer, (int)size))
      fail("the stand-ins' server closed the call before its exit code", WSAGetLastError());
    if (header[0] == 'O') {
      write_all(output, buffer, size);
    } else if (header[0] == 'E') {
      write_all(error, buffer, size);
    } else if (header[0] == 'X' && size == 4) {
      const unsigned char* code = (const unsigned char*)buffer;
      ExitProcess(((DWORD)code[0] << 24) | ((DWORD)code[1] << 16) | ((DWORD)code[2] << 8) |
                  code[3]);
    } else {
      fail("the stand-ins' server sent a frame the relay does not know", header[0]);
    }
  }
}
