#pragma once
// The host's console: a program with a window has none of its own.

namespace tarvolo::win32 {

// Attaches to the console of the process that started this one, if it has
// one; otherwise, under a debugger, allocates a new console and reopens the
// standard output and error on it. True when output now reaches a console.
bool attachHostConsole();

}  // namespace tarvolo::win32
