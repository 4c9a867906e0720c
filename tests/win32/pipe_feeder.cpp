// Serves a file's bytes through a named pipe to one reader, as a program that
// writes into a pipe would: "ready" on stdout once the pipe exists, then the
// bytes once a reader connects, then the pipe closes.
// Usage: pipe_feeder.exe NAME FILE   (the pipe is \\.\pipe\NAME)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: pipe_feeder NAME FILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  const std::wstring name = std::wstring(L"\\\\.\\pipe\\") + argv[1];
  const HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "pipe_feeder: cannot make the pipe (error %lu)\n", GetLastError());
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 1;
  // In pieces, so that the reader meets a pipe that is empty for a while.
  for (std::size_t at = 0; at < bytes.size();) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - at, 4000));
    DWORD put = 0;
    if (!WriteFile(pipe, bytes.data() + at, piece, &put, nullptr)) return 1;
    at += put;
  }
  FlushFileBuffers(pipe);
  DisconnectNamedPipe(pipe);
  CloseHandle(pipe);
  return 0;
}
