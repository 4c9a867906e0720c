// The few POSIX calls the shared test helpers use (scratch folders, the
// environment, a FIFO that cannot exist here), for the mingw build of the
// tests. Force-included by tests/CMakeLists.txt on Windows only.
#pragma once

#ifdef __cplusplus
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

// Replaces the trailing XXXXXX with random letters and makes that folder.
inline char* mkdtemp(char* pattern) {
  const std::size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static std::mt19937 random{std::random_device{}()};
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = length - 6; i < length; ++i) {
      pattern[i] = letters[random() % (sizeof(letters) - 1)];
    }
    std::error_code error;
    if (std::filesystem::create_directory(pattern, error)) return pattern;
    if (error) break;
  }
  errno = EEXIST;
  return nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite) {
  if (overwrite == 0 && std::getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

inline int mkfifo(const char*, mode_t) {
  errno = ENOSYS;
  return -1;
}
#endif
