// A FUSE file system for the tests: it serves one file, "data.bin", with the
// bytes of a source file, except that every read touching [BAD_BEGIN,
// BAD_END) fails with EIO, as a scratched disc or a failing stick does, and
// that the server kills itself, as an unplugged device vanishes, at the
// first read that reaches DIE_AT. A value of -1 turns either off. DELAY_US,
// where given, holds every read answer back that many microseconds: a slow
// medium.
//
// Usage: faulty_fs SOURCE BAD_BEGIN BAD_END DIE_AT MOUNTPOINT [DELAY_US]
#define FUSE_USE_VERSION 31

#include <fcntl.h>
#include <fuse.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char* kName = "/data.bin";

struct Served {
  int source = -1;
  off_t size = 0;
  off_t badBegin = -1;
  off_t badEnd = -1;
  off_t dieAt = -1;
  long delayMicroseconds = 0;
};
Served served;

int GetAttributes(const char* path, struct stat* info, fuse_file_info* /*file*/) {
  std::memset(info, 0, sizeof *info);
  if (std::strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0555;
    info->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kName) != 0) return -ENOENT;
  info->st_mode = S_IFREG | 0444;
  info->st_nlink = 1;
  info->st_size = served.size;
  return 0;
}

int Open(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, kName) != 0) return -ENOENT;
  if ((file->flags & O_ACCMODE) != O_RDONLY) return -EACCES;
  return 0;
}

int Read(const char* /*path*/, char* buffer, size_t size, off_t offset, fuse_file_info* /*file*/) {
  const off_t end = offset + static_cast<off_t>(size);
  if (served.dieAt >= 0 && end > served.dieAt) ::raise(SIGKILL);
  if (served.delayMicroseconds > 0) ::usleep(static_cast<useconds_t>(served.delayMicroseconds));
  // A whole request fails when any of it does: a short answer would read as
  // the file's end, and the kernel would fill the rest with zeros.
  if (served.badBegin >= 0 && offset < served.badEnd && end > served.badBegin) return -EIO;
  ssize_t got = ::pread(served.source, buffer, size, offset);
  return got < 0 ? -errno : static_cast<int>(got);
}

off_t Number(const char* text) { return static_cast<off_t>(std::strtoll(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr,
                 "usage: faulty_fs SOURCE BAD_BEGIN BAD_END DIE_AT MOUNTPOINT [DELAY_US]\n");
    return 2;
  }
  served.source = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (served.source < 0 || ::fstat(served.source, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  served.size = info.st_size;
  served.badBegin = Number(argv[2]);
  served.badEnd = Number(argv[3]);
  served.dieAt = Number(argv[4]);
  if (argc == 7) served.delayMicroseconds = static_cast<long>(Number(argv[6]));
  // Gone with the test that started it, so that no mount outlives a test
  // that crashed; auto_unmount takes the mount away when the server dies.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);

  fuse_operations operations{};
  operations.getattr = GetAttributes;
  operations.open = Open;
  operations.read = Read;
  std::string program = argv[0];
  std::string mountPoint = argv[5];
  std::string foreground = "-f";
  std::string single = "-s";
  std::string option = "-o";
  std::string options = "ro,auto_unmount";
  char* arguments[] = {program.data(), mountPoint.data(), foreground.data(),
                       single.data(),  option.data(),     options.data()};
  return fuse_main(6, arguments, &operations, nullptr);
}
