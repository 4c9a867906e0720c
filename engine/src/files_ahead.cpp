#include "engine/files_ahead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <limits>
#include <span>
#include <utility>

#include "find_tags.h"
#include "scan_resources.h"
#include "thorough_tally.h"
#include "thread_budget.h"
#include "wave_prewriter.h"

namespace tavrolin::engine {
namespace {

// Bounds on what waits ahead of the scan: open data files, and bytes of
// data read and of waves written, not yet taken.
constexpr std::size_t kFilesPerThread = 8;
constexpr std::size_t kMostFiles = 64;
constexpr std::int64_t kMostBytes = std::int64_t{64} << 20;
// The scan's own thread reads a file whole only when it is this short, and
// waits this long for one being done: longer, on a slow medium, and the
// window would go without its events steps. Past that the scan reads the
// file as alone.
constexpr std::int64_t kMostBytesHere = std::int64_t{256} << 10;
constexpr std::chrono::milliseconds kLongestWait{200};
// A data file with more candidates than these (a file made of tags) is
// searched by the scan itself: the list would take more memory than the file.
constexpr std::size_t kMostFound = std::size_t{1} << 16;

}  // namespace

// Buffers of files read whole, kept for the next files once the scan is
// done with them: freed on the scan's thread, the memory a worker took
// would go back to the system there, a system call per file. Used from
// every thread, under its mutex.
class ReadBuffers {
 public:
  // A quarter of what may wait ahead: enough for the files taken while the
  // next ones are read.
  static constexpr std::size_t kMostKept = static_cast<std::size_t>(kMostBytes / 4);

  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
  };

  // One kept that holds size bytes, else a new one.
  Buffer Take(std::size_t size) {
    {
      std::lock_guard lock(mutex_);
      for (Buffer& spare : spare_) {
        if (spare.capacity < size) continue;
        Buffer taken = std::move(spare);
        spare = std::move(spare_.back());
        spare_.pop_back();
        keptBytes_ -= taken.capacity;
        return taken;
      }
    }
    // In whole steps, so that files of about one size share them.
    constexpr std::size_t kStep = std::size_t{16} << 10;
    const std::size_t capacity = (size + kStep - 1) / kStep * kStep;
    return {std::make_unique_for_overwrite<std::uint8_t[]>(capacity), capacity};
  }

  void Give(Buffer buffer) {
    std::lock_guard lock(mutex_);
    if (keptBytes_ + buffer.capacity > kMostKept) return;  // freed
    keptBytes_ += buffer.capacity;
    spare_.push_back(std::move(buffer));
  }

 private:
  std::mutex mutex_;
  std::vector<Buffer> spare_;
  std::size_t keptBytes_ = 0;
};

namespace {

// A small data file read whole, so that neither the thread that reads it nor
// the scan maps it: mappings made and dropped on many threads at once wait
// on each other in the system. The file itself is closed once read, by the
// thread that read it, and was checked then for a change during the read:
// the bytes are one state of it, and the scan's thread makes no system call
// for them.
class ReadWhole final : public files::RawFile {
 public:
  ReadWhole(std::string path, std::shared_ptr<ReadBuffers> buffers, ReadBuffers::Buffer storage,
            std::size_t size, std::int64_t sectorSize)
      : path_(std::move(path)),
        buffers_(std::move(buffers)),
        storage_(std::move(storage)),
        bytes_(storage_.bytes.get(), size),
        sectorSize_(sectorSize) {}
  ~ReadWhole() override { buffers_->Give(std::move(storage_)); }
  ReadWhole(const ReadWhole&) = delete;
  ReadWhole& operator=(const ReadWhole&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    const auto count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(size - position_, 0, static_cast<std::int64_t>(buffer.size())));
    std::copy_n(bytes_.begin() + position_, count, buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(count), buffer.end(), std::uint8_t{0});
    position_ += static_cast<std::int64_t>(buffer.size());
    return count;
  }
  // Opened for reading only, as any data file.
  void Write(std::span<const std::uint8_t> /*data*/) override {
    throw files::MakeFileError("write", path_, EBADF);
  }
  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t offset) override {
    if (offset < 0) throw files::MakeFileError("seek", path_, EINVAL);
    position_ = offset;
  }
  std::int64_t Length() override { return static_cast<std::int64_t>(bytes_.size()); }
  void Close() override {}
  std::span<const std::uint8_t> Map() override { return bytes_; }
  // The bytes are those read, never zeros that a mapping cut short shows.
  void CheckLength(std::int64_t /*length*/) override {}
  std::int64_t SectorSize() override { return sectorSize_; }
  bool ChangedSinceOpen() override { return false; }

 private:
  std::string path_;
  std::shared_ptr<ReadBuffers> buffers_;
  ReadBuffers::Buffer storage_;
  std::span<const std::uint8_t> bytes_;
  std::int64_t position_ = 0;
  std::int64_t sectorSize_;
};

// The whole of a regular file small enough to be done ahead, read; null
// where threads of its own pay (large is then set), or where it is no
// regular file, longer than most bytes or cannot be read whole.
std::unique_ptr<files::RawFile> OpenWhole(files::FileSystem& fs, const std::string& path,
                                          const ScanOptions& options, std::int64_t most,
                                          const std::shared_ptr<ReadBuffers>& buffers,
                                          bool& large) {
  // Only a regular file: a device or a pipe is the scan's alone to read.
  if (fs.Inspect(path).target != files::EntryKind::Regular) return nullptr;
  std::unique_ptr<files::RawFile> file = fs.OpenRead(path);
  const std::int64_t length = file->Length();
  if (length <= 0) return nullptr;
  ThreadNeeds needs{options.threads, length, options.searchWindowBytes, true, true};
  needs.fromBytes = options.threadsFromBytes;
  if (PlanThreads(needs).Total() > 0) {
    large = true;
    return nullptr;
  }
  if (length > most) return nullptr;
  const auto size = static_cast<std::size_t>(length);
  ReadBuffers::Buffer bytes = buffers->Take(size);
  const bool whole = file->Read({bytes.bytes.get(), size}) == size;  // else cut short meanwhile
  // Rewritten while read, the bytes may be of both: the scan reads it alone.
  if (!whole || file->ChangedSinceOpen()) {
    buffers->Give(std::move(bytes));
    return nullptr;
  }
  const std::int64_t sectorSize = file->SectorSize();
  file->Close();
  return std::make_unique<ReadWhole>(path, buffers, std::move(bytes), size, sectorSize);
}

}  // namespace

// Who touches an entry, and when: the source is set once, before any thread
// sees it. Everything else is under the mutex, but cancelled (read by the
// thread doing the entry between pieces) and what Prepare builds in locals
// and hands over at its end.
struct FilesAhead::Entry {
  using State = EntryState;
  std::string source;
  State state = State::Waiting;
  std::atomic<bool> cancelled = false;
  std::unique_ptr<files::RawFile> data;
  std::vector<WrittenWave> waves;
  std::optional<std::vector<Candidate>> found;
  std::int64_t length = -1;  // the mapped data's
  std::int64_t bytes = 0;    // of waves written, counted in bytesAhead_
  bool writing = false;      // Working and past its reading: its files take space
};

FilesAhead::FilesAhead(files::FileSystem& data, files::FileSystem& output, std::string outDir,
                       const ScanOptions& options, ScanThreads& threads)
    : data_(data),
      output_(output),
      outDir_(std::move(outDir)),
      options_(options),
      budget_(ThreadBudget(options.threads)),
      threads_(threads),
      buffers_(std::make_shared<ReadBuffers>()) {
  tasks_.emplace(threads_);
}

FilesAhead::~FilesAhead() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (const auto& entry : entries_) entry->cancelled = true;
    for (const auto& entry : abandoned_) entry->cancelled = true;
  }
  work_.notify_all();
  tasks_->Wait();
  // The unnamed files go with the entries, leaving nothing behind.
}

void FilesAhead::Expect(std::vector<std::string> sources) {
  std::lock_guard lock(mutex_);
  // One file has nothing after it; read whole ahead of its scan it would
  // meet a failing medium before the scan does, and not where.
  if (entries_.empty() && sources.size() < 2) ended_ = true;
  for (std::string& source : sources) {
    entries_.push_back(std::make_unique<Entry>());
    entries_.back()->source = std::move(source);
  }
}

std::optional<FilesAhead::Taken> FilesAhead::Take(const std::string& source, std::int64_t length) {
  std::unique_lock lock(mutex_);
  if (ended_) return std::nullopt;
  if (entries_.empty() || entries_.front()->source != source) {
    // Not the run foreseen: nothing done ahead can be trusted to fit it.
    held_ = true;
    DropAhead(lock);
    ended_ = true;
    return std::nullopt;
  }
  Entry& entry = *entries_.front();
  if (entry.state == Entry::State::Waiting) {
    entry.state = Entry::State::Working;
    lock.unlock();
    Prepare(entry, kMostBytesHere);
    lock.lock();
  }
  if (!WaitFor(lock, [&] { return entry.state != Entry::State::Working; })) {
    // Too slow to wait for: the thread doing it drops what it makes.
    entry.cancelled = true;
    abandoned_.push_back(std::move(entries_.front()));
    entries_.pop_front();
    held_ = false;
    StartWork(lock);
    return std::nullopt;
  }
  const std::unique_ptr<Entry> taken = std::move(entries_.front());
  entries_.pop_front();
  bytesAhead_ -= taken->bytes;
  // A file with threads of its own has them all: nothing runs beside it.
  held_ = taken->state == Entry::State::Large;
  StartWork(lock);
  if (taken->state != Entry::State::Done || taken->length != length) return std::nullopt;
  return Taken{std::move(taken->data), std::move(taken->waves), std::move(taken->found)};
}

std::int64_t FilesAhead::LengthAhead(const std::string& source) {
  std::lock_guard lock(mutex_);
  if (ended_ || entries_.empty()) return -1;
  const Entry& entry = *entries_.front();
  if (entry.source != source || entry.state != Entry::State::Done) return -1;
  return entry.length;
}

void FilesAhead::Hold() {
  std::unique_lock lock(mutex_);
  held_ = true;
  DropAhead(lock);
}

// Waits only for the threads writing: one still reading takes no space and
// drops the entry itself once it sees it cancelled.
void FilesAhead::DropAhead(std::unique_lock<std::mutex>& lock) {
  for (const auto& entry : entries_) entry->cancelled = true;
  work_.notify_all();  // the idle ones go
  const auto writing = [](const auto& entry) { return entry->writing; };
  WaitFor(
      lock,
      [&] {
        return std::none_of(entries_.begin(), entries_.end(), writing) &&
               std::none_of(abandoned_.begin(), abandoned_.end(), writing);
      },
      false);
  for (const auto& entry : entries_) {
    if (entry->state != Entry::State::Working) Reset(*entry);
  }
  bytesAhead_ = 0;
}

void FilesAhead::Reset(Entry& entry) {
  entry.data.reset();
  entry.waves.clear();
  entry.found.reset();
  entry.bytes = 0;
  entry.cancelled = false;
  if (entry.state != Entry::State::Large) entry.state = Entry::State::Waiting;
}

template <typename Done>
bool FilesAhead::WaitFor(std::unique_lock<std::mutex>& lock, Done done, bool bounded) {
  scanWaits_ = true;
  const bool met =
      bounded ? done_.wait_for(lock, kLongestWait, done) : (done_.wait(lock, done), true);
  scanWaits_ = false;
  return met;
}

// The threads working stay while there is work ahead, and new ones start
// only while fewer work than the budget allows. Waking one costs the scan's
// thread a system call, so the idle ones are woken for a batch of files
// (a quarter of those that may wait ahead), or at once when the scan would
// soon have nothing done to take; a woken thread goes on until none is left.
void FilesAhead::StartWork(std::unique_lock<std::mutex>& /*lock*/) {
  if (held_ || ended_) return;
  int doable = 0;
  int ahead = 0;  // begun or done
  for (std::size_t i = 0; i < entries_.size() && i < MostFiles(); ++i) {
    if (entries_[i]->state == Entry::State::Large) break;
    if (entries_[i]->state == Entry::State::Waiting) {
      ++doable;
    } else {
      ++ahead;
    }
  }
  const int batch = std::max<int>(1, static_cast<int>(MostFiles() / 4));
  if (doable >= batch || ahead < batch) {
    // All at once where each has a file: one system call, not one each.
    if (doable >= idle_) {
      work_.notify_all();
    } else {
      for (int woken = 0; woken < doable; ++woken) work_.notify_one();
    }
  }
  for (int more = std::min(doable - idle_, budget_ - working_); more > 0; --more) {
    ++working_;
    if (!tasks_->Start([this] { Work(); })) {
      --working_;  // every thread is busy: the scan does the files itself
      break;
    }
  }
}

std::size_t FilesAhead::MostFiles() const {
  return std::min(kMostFiles, kFilesPerThread * static_cast<std::size_t>(budget_));
}

void FilesAhead::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Entry* entry = NextToDo();
    if (entry == nullptr) {
      if (held_ || ended_) break;
      ++idle_;
      work_.wait(lock);
      --idle_;
      continue;
    }
    lock.unlock();
    Prepare(*entry, std::numeric_limits<std::int64_t>::max());
    lock.lock();
  }
  --working_;
}

FilesAhead::Entry* FilesAhead::NextToDo() {
  if (held_ || ended_ || bytesAhead_ >= kMostBytes) return nullptr;
  for (std::size_t i = 0; i < entries_.size() && i < MostFiles(); ++i) {
    Entry& entry = *entries_[i];
    if (entry.state == Entry::State::Large) return nullptr;
    if (entry.state == Entry::State::Waiting) {
      entry.state = Entry::State::Working;
      return &entry;
    }
  }
  return nullptr;
}

// Without the lock: opens, walks and writes the entry, then hands the result
// over under the lock. Any failure leaves the file to the scan, which meets
// it itself where it always has. most: the longest file it reads.
void FilesAhead::Prepare(Entry& entry, std::int64_t most) {
  Entry::State state = Entry::State::Failed;
  std::unique_ptr<files::RawFile> data;
  try {
    bool large = false;
    data = OpenWhole(data_, entry.source, options_, most, buffers_, large);
    if (large) state = Entry::State::Large;
  } catch (const std::exception&) {
    // Nothing of it ahead.
  }
  {
    std::lock_guard lock(mutex_);
    if (data == nullptr || entry.cancelled) {
      Finish(entry, data == nullptr ? state : Entry::State::Failed, nullptr, {}, std::nullopt);
      return;
    }
    entry.writing = true;
  }
  const std::span<const std::uint8_t> mapped = data->Map();
  const auto length = static_cast<std::int64_t>(mapped.size());
  std::vector<WrittenWave> waves;
  std::optional<std::vector<Candidate>> found;
  bool whole = true;
  try {
    FinderOptions search;
    search.windowBytes = options_.searchWindowBytes;
    // The scan's own search, done here: the plan walks its "RIFF" tags.
    std::vector<Candidate> riff;
    if (options_.rule == ScanRule::Legacy) {
      found = FoundAhead(mapped);
      if (found) {
        for (const Candidate& candidate : *found) {
          if (candidate.tag == 0) riff.push_back(candidate);
        }
        search.found = &riff;
      }
    }
    PlanWaves(mapped, options_.rule, search,
              {[&](std::int64_t) { return !entry.cancelled; },
               [&](std::int64_t start, std::int64_t size) {
                 // A wave past the end is padded: the scan's to write.
                 if (start + size > length) return true;
                 WrittenWave wave{start, size, nullptr};
                 wave.file = WriteUnnamed(output_, outDir_,
                                          mapped.subspan(static_cast<std::size_t>(start),
                                                         static_cast<std::size_t>(size)),
                                          entry.cancelled);
                 whole = wave.file != nullptr;
                 if (whole) waves.push_back(std::move(wave));
                 return whole;
               }});
  } catch (const std::exception&) {
    whole = false;
  }
  std::lock_guard lock(mutex_);
  entry.writing = false;
  if (!whole || entry.cancelled) {
    Finish(entry, Entry::State::Failed, nullptr, {}, std::nullopt);
  } else {
    Finish(entry, Entry::State::Done, std::move(data), std::move(waves), std::move(found));
  }
}

// Every candidate the scan's legacy search finds in data, judged as it
// judges them; none where there are too many to keep.
std::optional<std::vector<Candidate>> FilesAhead::FoundAhead(
    std::span<const std::uint8_t> data) const {
  bool judged = false;
  const FinderOptions search = LegacySearch(options_, judged);
  std::vector<Candidate> found;
  const auto length = static_cast<std::int64_t>(data.size());
  if (FindTags(data, 0, length, search, found, kMostFound) < length) return std::nullopt;
  if (judged) {
    ThoroughJudge(static_cast<std::int64_t>(options_.searchWindowBytes)).Judge(data, found);
  }
  return found;
}

// Under the lock: the entry is done with, as state; a cancelled one goes
// back to waiting, its files dropped.
void FilesAhead::Finish(Entry& entry, EntryState state, std::unique_ptr<files::RawFile> data,
                        std::vector<WrittenWave> waves,
                        std::optional<std::vector<Candidate>> found) {
  entry.state = state;
  if (entry.cancelled) {
    Reset(entry);
  } else if (entry.state == Entry::State::Done) {
    std::int64_t bytes = data->Length();
    for (const WrittenWave& wave : waves) bytes += wave.size;
    if (found) bytes += static_cast<std::int64_t>(found->size() * sizeof(Candidate));
    entry.length = data->Length();
    entry.data = std::move(data);
    entry.waves = std::move(waves);
    entry.found = std::move(found);
    entry.bytes = bytes;
    bytesAhead_ += bytes;
  }
  if (scanWaits_) done_.notify_one();
}

}  // namespace tavrolin::engine
