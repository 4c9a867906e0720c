// A FileSystem that passes every call to another one and fails the ones a
// FaultPlan names, so that each error path of the scan can be reached.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "files/file_system.h"

namespace tavrolin::files::testing {

// Which call of each kind fails, counted from 1 per FaultFileSystem; 0: none.
struct FaultPlan {
  int openReadFailure = 0;  // the Nth OpenRead
  int createFailure = 0;    // the Nth CreateNew
  int readFailure = 0;      // the Nth Read on any file
  int writeFailure = 0;     // the Nth Write on any file, nothing written
  int shortWrite = 0;       // the Nth Write stores half of its bytes, then fails
  int seekFailure = 0;      // the Nth Seek
  int closeFailure = 0;     // the Nth Close (the file is closed all the same)
  int removeFailure = 0;    // the Nth Remove
  // The Nth look at a name: an Inspect, or a Publish, which looks whether
  // the name is free; every later look at that name fails too.
  int inspectFailure = 0;
  int lengthFailure = 0;   // the Nth Length of a path
  int listFailure = 0;     // the Nth ListFolder
  int unnamedFailure = 0;  // the Nth CreateUnnamed makes none
  int publishFailure = 0;  // the Nth Publish names nothing and fails
  // Bytes all writes may store together, unnamed files' too (a dropped one
  // gives its bytes back); -1: no limit.
  std::int64_t diskCapacity = -1;
  std::int64_t badByte = -1;  // every Read over this offset of any file fails; -1: none
  // CheckIntact fails for ends past this offset, as after a page there
  // failed to read in a mapping; -1: never.
  std::int64_t damagedFrom = -1;
  // Files opened for reading hold only this many bytes, as if another program
  // cut them short after their length was taken; a mapping still shows every
  // byte, and only CheckIntact and CheckLength tell. -1: as they are.
  std::int64_t cutShortTo = -1;
  // Every Read of a file opened for reading takes at least this long, and
  // the file says that it may keep its reader waiting: a slow medium.
  std::chrono::microseconds readDelay{0};
  // The files say that they never keep their reader waiting, whatever the
  // medium under them: a scan then waits for its threads plainly, and its
  // host hears no steps that only a slow medium would give.
  bool neverWaits = false;
};

class FaultFileSystem final : public FileSystem {
 public:
  // log, when set, is told "open NAME", "create NAME", "publish NAME" (an
  // unnamed file given its name), "remove NAME", "close NAME" and "release
  // NAME" (a file dropped without Close); NAME is the last path part. Unnamed
  // files are made, written and dropped on any thread, and unlogged: only
  // the counts below and the disk's capacity see them. Their writes are not
  // counted for writeFailure and shortWrite, whose Nth write would then
  // depend on the threads.
  explicit FaultFileSystem(FileSystem& base, FaultPlan plan = {},
                           std::function<void(std::string_view)> log = {});

  std::unique_ptr<RawFile> OpenRead(const std::string& path) override;
  std::unique_ptr<RawFile> CreateNew(const std::string& path) override;
  std::unique_ptr<RawFile> CreateUnnamed(const std::string& folder) override;
  std::int64_t Length(const std::string& path) override;
  EntryInfo Inspect(const std::string& path) override;
  std::vector<FolderEntry> ListFolder(const std::string& folder) override;
  void Remove(const std::string& path) override;
  bool SameFile(const std::string& a, const std::string& b) override;
  std::string Join(std::string_view dir, std::string_view name) const override;
  PathStyle Style() const override { return base_.Style(); }

  // Files opened or created and not yet closed.
  int OpenFiles() const { return openFiles_; }
  std::int64_t BytesWritten() const {
    std::lock_guard lock(mutex_);
    return bytesWritten_;
  }
  // Bytes the reads of any file brought, from any thread: what a medium
  // went through.
  std::int64_t BytesRead() const {
    std::lock_guard lock(mutex_);
    return bytesRead_;
  }
  // CreateUnnamed calls, the unnamed files they made, and Publish calls
  // (failed ones too).
  int UnnamedAsked() const {
    std::lock_guard lock(mutex_);
    return unnamedCreates_;
  }
  int UnnamedMade() const {
    std::lock_guard lock(mutex_);
    return unnamedMade_;
  }
  int Publishes() const {
    std::lock_guard lock(mutex_);
    return publishes_;
  }

 private:
  friend class FaultFile;
  bool Strikes(int& count, int failing);
  // Throws where looking at path fails (inspectFailure).
  void LookAt(const std::string& path);
  void Log(std::string_view action, std::string_view path) const;

  FileSystem& base_;
  FaultPlan plan_;
  std::function<void(std::string_view)> log_;
  int openReads_ = 0, creates_ = 0, reads_ = 0, writes_ = 0, seeks_ = 0, closes_ = 0, removes_ = 0,
      inspects_ = 0, lengths_ = 0, lists_ = 0;
  std::string unreadableName_;  // the name inspectFailure struck
  std::atomic<int> openFiles_ = 0;
  // Guards what unnamed files touch from other threads: the fields below.
  mutable std::mutex mutex_;
  std::int64_t bytesWritten_ = 0;
  std::int64_t bytesRead_ = 0;
  int unnamedCreates_ = 0, unnamedMade_ = 0, publishes_ = 0;
};

}  // namespace tavrolin::files::testing
