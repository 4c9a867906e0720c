/*
 * Passes calls through to a base file system, counting many of them against a plan and throwing or
 * cutting data short where the plan says. A FaultFile wraps each file the base hands out and
 * counts in its FaultFileSystem, so the Nth read is the Nth over all files, and the file system
 * must outlive them. A struck call mostly fails before the base is asked; a short write and a
 * close do reach it. The mutex guards the byte totals and the counts of unnamed files and
 * publishes.
 */
#include "files/testing/fault_file_system.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

namespace tavrolin::files::testing {

class FaultFile final : public RawFile {
 public:
  FaultFile(FaultFileSystem& owner, std::unique_ptr<RawFile> inner, std::string path,
            bool unnamed = false)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)), unnamed_(unnamed) {
    // Given back once, by Close or by the destructor, whichever comes first.
    ++owner_.openFiles_;
  }
  ~FaultFile() override {
    // Close has moved inner_ out, so a closed file is neither counted nor logged again here.
    if (!inner_) return;
    --owner_.openFiles_;
    if (unnamed_) {
      // Dropped unnamed: its bytes were never the folder's.
      std::lock_guard lock(owner_.mutex_);
      // With room for 100 bytes, a dropped file that stored 30 leaves those 30 to later writes.
      owner_.bytesWritten_ -= stored_;
      return;
    }
    owner_.Log("release", path_);
  }
  FaultFile(const FaultFile&) = delete;
  FaultFile& operator=(const FaultFile&) = delete;

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    if (owner_.Strikes(owner_.reads_, owner_.plan_.readFailure)) {
      throw MakeFileError("read", path_, EIO);
    }
    const std::int64_t bad = owner_.plan_.badByte;
    const std::int64_t from = inner_->Position();
    // The whole buffer counts, even past the file's end: with the bad byte at 10 and a read from
    // 8, two bytes pass and three fail. A bad byte of -1 is below any position, so it never
    // matches.
    if (bad >= from && bad - from < static_cast<std::int64_t>(buffer.size())) {
      throw MakeFileError("read", path_, EIO);
    }
    if (owner_.plan_.readDelay.count() > 0) std::this_thread::sleep_for(owner_.plan_.readDelay);
    std::size_t got = inner_->Read(buffer);
    const std::int64_t cut = owner_.plan_.cutShortTo;
    // With a cut at 100, a read from 90 that got 20 bytes keeps 10, zeroes the rest and returns
    // 10; a read from 120 keeps none. The inner position has still moved as for the full read.
    if (cut >= 0 && from + static_cast<std::int64_t>(got) > cut) {
      std::size_t kept = from >= cut ? 0 : static_cast<std::size_t>(cut - from);
      std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(kept), buffer.end(), std::uint8_t{0});
      got = kept;
    }
    {
      std::lock_guard lock(owner_.mutex_);
      owner_.bytesRead_ += static_cast<std::int64_t>(got);
    }
    return got;
  }

  void Write(std::span<const std::uint8_t> data) override {
    const FaultPlan& plan = owner_.plan_;
    // Held over the inner write too, so that measuring the room and using it up are one step;
    // otherwise two threads could both take the last bytes.
    std::lock_guard lock(owner_.mutex_);
    std::size_t fits = data.size();
    int code = 0;
    if (!unnamed_) {
      ++owner_.writes_;
      if (owner_.writes_ == plan.writeFailure) throw MakeFileError("write", path_, EIO);
      if (owner_.writes_ == plan.shortWrite) {
        fits = data.size() / 2;
        code = EIO;
      }
    }
    if (plan.diskCapacity >= 0) {
      // With 100 bytes of capacity and 90 stored, a write of 30 stores 10 and then fails with
      // ENOSPC. A planned short write that does not fit either reports ENOSPC, not EIO. Remove
      // gives no bytes back.
      std::int64_t room = plan.diskCapacity - owner_.bytesWritten_;
      if (room < static_cast<std::int64_t>(fits)) {
        fits = static_cast<std::size_t>(room < 0 ? 0 : room);
        code = ENOSPC;
      }
    }
    if (fits > 0) inner_->Write(data.first(fits));
    // Reached only once the inner write has returned, so a write that throws there adds nothing to
    // the totals.
    owner_.bytesWritten_ += static_cast<std::int64_t>(fits);
    if (unnamed_) stored_ += static_cast<std::int64_t>(fits);
    if (code != 0) throw MakeFileError("write", path_, code);
  }

  std::int64_t Position() const override { return inner_->Position(); }

  void Seek(std::int64_t offset) override {
    if (owner_.Strikes(owner_.seeks_, owner_.plan_.seekFailure)) {
      throw MakeFileError("seek", path_, EIO);
    }
    inner_->Seek(offset);
  }

  std::int64_t Length() override { return inner_->Length(); }
  void Truncate(std::int64_t length) override { inner_->Truncate(length); }
  bool ChangedSinceOpen() override { return inner_->ChangedSinceOpen(); }
  std::int64_t SectorSize() override { return inner_->SectorSize(); }
  std::span<const std::uint8_t> Map() override { return inner_->Map(); }
  bool MayWait() const override {
    const FaultPlan& plan = owner_.plan_;
    return !plan.neverWaits && (plan.readDelay.count() > 0 || inner_->MayWait());
  }

  void CheckIntact(std::int64_t end) override {
    const FaultPlan& plan = owner_.plan_;
    // Tested before the damage, so an end past both offsets is told as a file that shrank.
    if (plan.cutShortTo >= 0 && end > plan.cutShortTo) throw MakeShrankError(path_);
    if (plan.damagedFrom >= 0 && end > plan.damagedFrom) throw MakeFileError("read", path_, EIO);
    inner_->CheckIntact(end);
  }

  std::int64_t DamagedFrom() override {
    const std::int64_t planned = owner_.plan_.damagedFrom;
    const std::int64_t inner = inner_->DamagedFrom();
    if (planned < 0) return inner;
    // A negative offset means no damage, so the smaller one counts only when both are set: planned
    // 50 and inner -1 give 50, where a plain minimum would give -1.
    return inner < 0 ? planned : std::min(planned, inner);
  }

  void CheckLength(std::int64_t length) override {
    const std::int64_t cut = owner_.plan_.cutShortTo;
    if (cut >= 0 && length > cut) throw MakeShrankError(path_);
    inner_->CheckLength(length);
  }

  // Gathered writes would move a planned write fault to other bytes, so a
  // file with write faults planned asks for one write per piece.
  bool FavoursLargeWrites() const override {
    const FaultPlan& plan = owner_.plan_;
    if (plan.writeFailure != 0 || plan.shortWrite != 0 || plan.diskCapacity >= 0) return false;
    return inner_->FavoursLargeWrites();
  }

  void Publish(const std::string& path) override {
    {
      // Let go before Log is called below: a log that asked for BytesWritten would otherwise wait
      // for this same mutex forever.
      std::lock_guard lock(owner_.mutex_);
      if (owner_.Strikes(owner_.publishes_, owner_.plan_.publishFailure)) {
        throw MakeFileError("create", path, EPERM);
      }
    }
    owner_.LookAt(path);
    inner_->Publish(path);
    // Only after the inner Publish succeeded: until then a drop still gives the bytes back. From
    // here on they stay in the total, and writes count towards writeFailure and shortWrite.
    unnamed_ = false;
    path_ = path;
    owner_.Log("publish", path_);
  }

  void Close() override {
    // Taken out first, so the destructor has nothing left to do even when the inner Close throws.
    // The planned fault is thrown only after the inner file is closed, and no read, write or seek
    // may follow.
    std::unique_ptr<RawFile> inner = std::move(inner_);
    --owner_.openFiles_;
    owner_.Log("close", path_);
    bool fails = owner_.Strikes(owner_.closes_, owner_.plan_.closeFailure);
    inner->Close();
    if (fails) throw MakeFileError("close", path_, EIO);
  }

 private:
  FaultFileSystem& owner_;
  std::unique_ptr<RawFile> inner_;
  std::string path_;
  bool unnamed_;
  std::int64_t stored_ = 0;  // while unnamed
};

FaultFileSystem::FaultFileSystem(FileSystem& base, FaultPlan plan,
                                 std::function<void(std::string_view)> log)
    : base_(base), plan_(plan), log_(std::move(log)) {}

// Counts the call and is true for one call only: with failing 3, the third strikes and the fourth
// passes. Counting comes first, so 0 never matches. For counts under mutex_ the caller holds the
// lock.
bool FaultFileSystem::Strikes(int& count, int failing) { return ++count == failing; }

void FaultFileSystem::Log(std::string_view action, std::string_view path) const {
  if (!log_) return;
  // Either separator ends the folder part, as the base may use either style; a path with none is
  // logged whole.
  std::size_t slash = path.find_last_of("/\\");
  std::string line(action);
  line += ' ';
  line += slash == std::string_view::npos ? path : path.substr(slash + 1);
  log_(line);
}

std::unique_ptr<RawFile> FaultFileSystem::OpenRead(const std::string& path) {
  if (Strikes(openReads_, plan_.openReadFailure)) throw MakeFileError("open", path, EACCES);
  // When the base throws, no wrapper is made, so neither OpenFiles nor the log sees the attempt,
  // though it was counted.
  auto file = std::make_unique<FaultFile>(*this, base_.OpenRead(path), path);
  Log("open", path);
  return file;
}

std::unique_ptr<RawFile> FaultFileSystem::CreateNew(const std::string& path) {
  if (Strikes(creates_, plan_.createFailure)) throw MakeFileError("create", path, EACCES);
  auto file = std::make_unique<FaultFile>(*this, base_.CreateNew(path), path);
  Log("create", path);
  return file;
}

std::unique_ptr<RawFile> FaultFileSystem::CreateUnnamed(const std::string& folder) {
  {
    std::lock_guard lock(mutex_);
    if (Strikes(unnamedCreates_, plan_.unnamedFailure)) return nullptr;
  }
  std::unique_ptr<RawFile> inner = base_.CreateUnnamed(folder);
  if (inner == nullptr) return nullptr;
  {
    std::lock_guard lock(mutex_);
    ++unnamedMade_;
  }
  // The made-up name only serves error messages until Publish puts the real one in its place.
  return std::make_unique<FaultFile>(*this, std::move(inner), folder + "/(unnamed)", true);
}

std::int64_t FaultFileSystem::Length(const std::string& path) {
  if (Strikes(lengths_, plan_.lengthFailure)) throw MakeFileError("stat", path, EIO);
  return base_.Length(path);
}

void FaultFileSystem::LookAt(const std::string& path) {
  // Tested before counting, so repeated looks at the struck name do not move the count: with
  // inspectFailure 2, looks at a, b, b, c fail for both b, and c is the third and passes.
  if (!unreadableName_.empty() && path == unreadableName_) {
    throw MakeFileError("lstat", path, EIO);
  }
  if (Strikes(inspects_, plan_.inspectFailure)) {
    unreadableName_ = path;
    throw MakeFileError("lstat", path, EIO);
  }
}

EntryInfo FaultFileSystem::Inspect(const std::string& path) {
  LookAt(path);
  return base_.Inspect(path);
}

std::vector<FolderEntry> FaultFileSystem::ListFolder(const std::string& folder) {
  if (Strikes(lists_, plan_.listFailure)) throw MakeFileError("opendir", folder, EIO);
  return base_.ListFolder(folder);
}

void FaultFileSystem::Remove(const std::string& path) {
  // A struck removal leaves the file in place and logs nothing.
  if (Strikes(removes_, plan_.removeFailure)) throw MakeFileError("remove", path, EACCES);
  base_.Remove(path);
  Log("remove", path);
}

bool FaultFileSystem::SameFile(const std::string& a, const std::string& b) {
  return base_.SameFile(a, b);
}

std::string FaultFileSystem::Join(std::string_view dir, std::string_view name) const {
  return base_.Join(dir, name);
}

}  // namespace tavrolin::files::testing
