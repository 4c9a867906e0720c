// tavrolin-read-floor FILE THREADS: maps FILE and reads every byte of it once,
// THREADS threads taking 4 MiB windows in turn, as the scan's search does,
// and nothing more. bench/compare times it beside tavrolin list: what no
// scan of the mapped file can beat on this machine.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kWindow = std::size_t{4} << 20;

// An OR of every byte, so that the compiler can neither skip the reads nor
// do more than read; four vectors a step, as fast as one thread reads.
#if defined(__x86_64__)
__attribute__((target("avx2"))) std::uint64_t ReadRange(const std::uint8_t* data, std::size_t begin,
                                                        std::size_t end) {
  __m256i seen = _mm256_setzero_si256();
  std::size_t at = begin;
  for (; at + 128 <= end; at += 128) {
    const auto* v = reinterpret_cast<const __m256i*>(data + at);
    seen = _mm256_or_si256(
        seen,
        _mm256_or_si256(_mm256_or_si256(_mm256_loadu_si256(v), _mm256_loadu_si256(v + 1)),
                        _mm256_or_si256(_mm256_loadu_si256(v + 2), _mm256_loadu_si256(v + 3))));
  }
  std::uint64_t rest = 0;
  for (; at < end; ++at) rest |= data[at];
  alignas(32) std::uint64_t words[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), seen);
  return rest | words[0] | words[1] | words[2] | words[3];
}
#endif

std::uint64_t ReadRangePortable(const std::uint8_t* data, std::size_t begin, std::size_t end) {
  std::uint64_t seen = 0;
  std::size_t at = begin;
  for (; at + 8 <= end; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, data + at, sizeof word);
    seen |= word;
  }
  for (; at < end; ++at) seen |= data[at];
  return seen;
}

std::uint64_t ReadWindows(const std::uint8_t* data, std::size_t size, std::size_t first,
                          std::size_t step) {
#if defined(__x86_64__)
  const bool avx2 = __builtin_cpu_supports("avx2");
#endif
  std::uint64_t seen = 0;
  for (std::size_t begin = first * kWindow; begin < size; begin += step * kWindow) {
    const std::size_t end = std::min(begin + kWindow, size);
#if defined(__x86_64__)
    if (avx2) {
      seen |= ReadRange(data, begin, end);
      continue;
    }
#endif
    seen |= ReadRangePortable(data, begin, end);
  }
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tavrolin-read-floor FILE THREADS\n");
    return 2;
  }
  const int threads = std::max(1, std::atoi(argv[2]));
  const int descriptor = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (descriptor < 0 || ::fstat(descriptor, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  if (size == 0) return 0;
  void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (mapping == MAP_FAILED) {
    std::perror(argv[1]);
    return 1;
  }
  const auto* data = static_cast<const std::uint8_t*>(mapping);
  std::vector<std::uint64_t> seen(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) {
    workers.emplace_back([&, i] {
      seen[static_cast<std::size_t>(i)] =
          ReadWindows(data, size, static_cast<std::size_t>(i), static_cast<std::size_t>(threads));
    });
  }
  seen[0] = ReadWindows(data, size, 0, static_cast<std::size_t>(threads));
  for (std::thread& worker : workers) worker.join();
  std::uint64_t all = 0;
  for (const std::uint64_t word : seen) all |= word;
  std::printf("%016llx\n", static_cast<unsigned long long>(all));
  return 0;
}
