#include "engine/files_ahead.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <span>
#include <utility>

#include "thread_budget.h"
#include "wave_prewriter.h"

namespace tavrolin::engine {
namespace {

// Bounds on what waits ahead of the scan: open data files, and bytes of
// data read and of waves written, not yet taken.
constexpr std::size_t kFilesPerThread = 8;
constexpr std::size_t kMostFiles = 64;
constexpr std::int64_t kMostBytes = std::int64_t{64} << 20;

// A small data file read whole, so that neither the thread that reads it nor
// the scan maps it: mappings made and dropped on many threads at once wait
// on each other in the system. The scan reads the bytes as a mapping's and
// asks the open file whether it changed since.
class ReadWhole final : public files::RawFile {
 public:
  ReadWhole(std::unique_ptr<files::RawFile> file, std::unique_ptr<std::uint8_t[]> bytes,
            std::size_t size)
      : file_(std::move(file)), storage_(std::move(bytes)), bytes_(storage_.get(), size) {}

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const auto size = static_cast<std::int64_t>(bytes_.size());
    const auto count = static_cast<std::size_t>(
        std::clamp<std::int64_t>(size - position_, 0, static_cast<std::int64_t>(buffer.size())));
    std::copy_n(bytes_.begin() + position_, count, buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(count), buffer.end(), std::uint8_t{0});
    position_ += static_cast<std::int64_t>(buffer.size());
    return count;
  }
  void Write(std::span<const std::uint8_t> data) override { file_->Write(data); }
  std::int64_t Position() const override { return position_; }
  void Seek(std::int64_t offset) override {
    file_->Seek(offset);  // refuses what the file refuses
    position_ = offset;
  }
  std::int64_t Length() override { return static_cast<std::int64_t>(bytes_.size()); }
  void Close() override { file_->Close(); }
  std::span<const std::uint8_t> Map() override { return bytes_; }
  // The bytes are those read, never zeros that a mapping cut short shows.
  void CheckLength(std::int64_t /*length*/) override {}
  std::int64_t SectorSize() override { return file_->SectorSize(); }
  bool ChangedSinceOpen() override { return file_->ChangedSinceOpen(); }

 private:
  std::unique_ptr<files::RawFile> file_;
  std::unique_ptr<std::uint8_t[]> storage_;
  std::span<const std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

// The whole of a regular file small enough to be done ahead, read; null
// where threads of its own pay (large is then set), or where it is no
// regular file or cannot be read whole.
std::unique_ptr<files::RawFile> OpenWhole(files::FileSystem& fs, const std::string& path,
                                          const ScanOptions& options, bool& large) {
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
  const auto size = static_cast<std::size_t>(length);
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  if (file->Read({bytes.get(), size}) != size) return nullptr;  // cut short meanwhile
  return std::make_unique<ReadWhole>(std::move(file), std::move(bytes), size);
}

}  // namespace

// Who touches an entry, and when: the source is set once, before any thread
// sees it. Everything else is under the mutex, but cancelled (read by the
// thread doing the entry between pieces) and what Prepare builds in locals
// and hands over at its end.
struct FilesAhead::Entry {
  enum class State {
    Waiting,  // nobody has begun it
    Working,  // a thread (or the scan) is doing it
    Done,     // data and waves are ready
    Failed,   // nothing came of it: the scan does the file alone
    Large,    // threads of its own pay for it: the scan does it alone
  };
  std::string source;
  State state = State::Waiting;
  std::atomic<bool> cancelled = false;
  std::unique_ptr<files::RawFile> data;
  std::vector<WrittenWave> waves;
  std::int64_t length = -1;  // the mapped data's
  std::int64_t bytes = 0;    // of waves written, counted in bytesAhead_
};

FilesAhead::FilesAhead(files::FileSystem& data, files::FileSystem& output, std::string outDir,
                       const ScanOptions& options, ScanThreads& threads)
    : data_(data),
      output_(output),
      outDir_(std::move(outDir)),
      options_(options),
      budget_(ThreadBudget(options.threads)),
      threads_(threads) {
  tasks_.emplace(threads_);
}

FilesAhead::~FilesAhead() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    for (const auto& entry : entries_) entry->cancelled = true;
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
    Prepare(entry);
    lock.lock();
  }
  WaitFor(lock, [&] { return entry.state != Entry::State::Working; });
  const std::unique_ptr<Entry> taken = std::move(entries_.front());
  entries_.pop_front();
  bytesAhead_ -= taken->bytes;
  // A file with threads of its own has them all: nothing runs beside it.
  held_ = taken->state == Entry::State::Large;
  StartWork(lock);
  if (taken->state != Entry::State::Done || taken->length != length) return std::nullopt;
  return Taken{std::move(taken->data), std::move(taken->waves)};
}

void FilesAhead::Hold() {
  std::unique_lock lock(mutex_);
  held_ = true;
  DropAhead(lock);
}

void FilesAhead::DropAhead(std::unique_lock<std::mutex>& lock) {
  for (const auto& entry : entries_) entry->cancelled = true;
  work_.notify_all();  // the idle ones go
  WaitFor(lock, [&] {
    return std::none_of(entries_.begin(), entries_.end(),
                        [](const auto& entry) { return entry->state == Entry::State::Working; });
  });
  for (const auto& entry : entries_) {
    entry->data.reset();
    entry->waves.clear();
    entry->bytes = 0;
    entry->cancelled = false;
    if (entry->state != Entry::State::Large) entry->state = Entry::State::Waiting;
  }
  bytesAhead_ = 0;
}

template <typename Done>
void FilesAhead::WaitFor(std::unique_lock<std::mutex>& lock, Done done) {
  scanWaits_ = true;
  done_.wait(lock, done);
  scanWaits_ = false;
}

// The threads working stay while there is work ahead: one idle is woken
// for each file the scan takes, new ones start only while fewer work than
// the budget allows.
void FilesAhead::StartWork(std::unique_lock<std::mutex>& /*lock*/) {
  if (held_ || ended_) return;
  if (idle_ > 0) {
    work_.notify_one();
    return;
  }
  int doable = 0;
  for (const auto& entry : entries_) {
    if (entry->state == Entry::State::Large) break;
    if (entry->state == Entry::State::Waiting) ++doable;
  }
  for (int more = std::min(doable, budget_ - working_); more > 0; --more) {
    ++working_;
    if (!tasks_->Start([this] { Work(); })) {
      --working_;  // every thread is busy: the scan does the files itself
      break;
    }
  }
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
    Prepare(*entry);
    lock.lock();
  }
  --working_;
}

FilesAhead::Entry* FilesAhead::NextToDo() {
  if (held_ || ended_ || bytesAhead_ >= kMostBytes) return nullptr;
  const std::size_t most =
      std::min(kMostFiles, kFilesPerThread * static_cast<std::size_t>(budget_));
  for (std::size_t i = 0; i < entries_.size() && i < most; ++i) {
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
// it itself where it always has.
void FilesAhead::Prepare(Entry& entry) {
  Entry::State state = Entry::State::Failed;
  std::unique_ptr<files::RawFile> data;
  std::vector<WrittenWave> waves;
  std::int64_t length = -1;
  std::int64_t bytes = 0;
  try {
    bool large = false;
    data = OpenWhole(data_, entry.source, options_, large);
    if (large) state = Entry::State::Large;
    if (data != nullptr) {
      const std::span<const std::uint8_t> mapped = data->Map();
      length = static_cast<std::int64_t>(mapped.size());
      bytes = length;
      bool whole = true;
      FinderOptions search;
      search.windowBytes = options_.searchWindowBytes;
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
                   if (whole) {
                     bytes += size;
                     waves.push_back(std::move(wave));
                   }
                   return whole;
                 }});
      if (whole && !entry.cancelled) state = Entry::State::Done;
    }
  } catch (const std::exception&) {
    // Nothing of it ahead.
  }
  if (state != Entry::State::Done) {
    waves.clear();
    data.reset();
    bytes = 0;
  }
  std::lock_guard lock(mutex_);
  entry.state = state;
  entry.data = std::move(data);
  entry.waves = std::move(waves);
  entry.length = length;
  entry.bytes = bytes;
  bytesAhead_ += bytes;
  if (scanWaits_) done_.notify_one();
}

}  // namespace tavrolin::engine
