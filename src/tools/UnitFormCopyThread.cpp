/*
 * Builds the file list of a copy job, words its progress for the window, and copies the files on a
 * worker thread. Execute takes the files one by one, asks before replacing, and hands each to
 * CopyOne, which fills a temporary file in the target folder and renames it into place when
 * complete. CopyOne reports failures by throwing ECopyError, whose scope tells Execute whether the
 * next file is worth trying. Pause, answers and termination meet under WaitLock and WaitCv, while
 * NamesLock keeps the file index and names consistent for View. The worker blocks in just two
 * places for the user: in WaitAnswer and, between blocks, in Block.
 */
#include "tools/UnitFormCopyThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"

namespace kamvor {

namespace fs = std::filesystem;

// ---- the job ------------------------------------------------------------------

std::vector<TCopyFile> CopyJobFiles(const TFileItem& Job) {
  // Lists each part's video followed by its meta file. A path met again is dropped, so a meta file
  // shared by two parts is copied and counted once.
  std::vector<TCopyFile> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& path, std::int64_t size) {
    if (path.empty() || !seen.insert(path).second) return;
    out.push_back({path, size});
  };
  for (std::size_t i = 0; i < Job.PartCount(); ++i) {
    const TFileItemSubitem& part = Job.Part(i);
    add(part.Video.FileName, part.Video.Size);
    if (!part.Meta.FileName.empty() && !seen.count(part.Meta.FileName)) {
      // Measured under its exact name (a file attached by hand may have any name).
      std::error_code ec;
      const auto size = fs::file_size(part.Meta.FileName, ec);
      // A file that cannot be measured stays in the list with size 0, so the copy itself reports
      // the problem instead of leaving it out silently.
      add(part.Meta.FileName, ec ? 0 : static_cast<std::int64_t>(size));
    }
  }
  return out;
}

// Groups sources that would land on the same target name. /a/1.ts, /b/1.ts and /c/1.ts give one
// entry with three sources in job order, since the first source is added when the second turns up;
// a name used once gives no entry.
std::vector<TCopyClash> CopyNameClashes(const std::vector<TCopyFile>& Files) {
  std::vector<TCopyClash> out;
  std::map<std::string, std::size_t> byName;  // clashing name -> its entry in out
  std::map<std::string, std::string> first;   // name -> its first source
  for (const TCopyFile& f : Files) {
    std::string name(ExtractFileName(f.Source));
    auto it = first.find(name);
    if (it == first.end()) {
      first.emplace(name, f.Source);
      continue;
    }
    auto c = byName.find(name);
    if (c == byName.end()) {
      byName.emplace(name, out.size());
      out.push_back({name, {it->second}});
      c = byName.find(name);
    }
    out[c->second].Sources.push_back(f.Source);
  }
  return out;
}

// Keeps the first file of each name, in job order, which makes the target names unique.
std::vector<TCopyFile> WithoutClashes(const std::vector<TCopyFile>& Files) {
  std::vector<TCopyFile> out;
  std::set<std::string> names;
  for (const TCopyFile& f : Files)
    if (names.insert(std::string(ExtractFileName(f.Source))).second) out.push_back(f);
  return out;
}

std::string CopySpaceProblem(const std::string& Folder, std::int64_t Needed) {
  std::int64_t freeBytes = 0, total = 0;
  // If the free space cannot be determined, the job is allowed to start, and a full disk then
  // shows up as a write error.
  if (!DiskSpace(Folder, freeBytes, total) || freeBytes >= Needed) return {};
  const std::int64_t MiB = 1024 * 1024;
  const std::string mb = " " + Translate("Mb");
  // Needed is rounded up and free down, so the message cannot show equal numbers: 10.5 MiB needed
  // with 10.4 free reads 11 and 10.
  return CopyText(TCopyText::NoSpace) + " \"" + Folder + "\"\n" + CopyText(TCopyText::Needed) + ": " +
         std::to_string((Needed + MiB - 1) / MiB) + mb + ", " + CopyText(TCopyText::Free) + ": " +
         std::to_string(freeBytes / MiB) + mb;
}

// An empty folder stays empty, because adding a slash would turn the current folder into the root.
std::string CopyTargetFolder(std::string Folder) {
  if (!Folder.empty() && Folder.back() != '/') Folder += '/';
  return Folder;
}

// ---- what the window shows ------------------------------------------------------

std::int64_t SmoothRate(std::int64_t Rate, std::int64_t Sample) {
  // Zero stands for no measurement yet, so the first sample is taken as it is. After that a drop
  // is followed faster than a rise: from 100, a sample of 50 gives 20 + 40 = 60, while 200 gives
  // 50 + 100 = 150.
  if (Rate == 0) return Sample;
  long double r = Sample < Rate ? 0.2L * Rate + 0.8L * Sample : 0.5L * Rate + 0.5L * Sample;
  return RoundHalfEven(r);
}

// 3725 seconds split into 1 hour, 2 minutes and 5 seconds. Hours are not wrapped into days, and
// negative input counts as zero.
std::string CopyTimeText(std::int64_t Seconds) {
  if (Seconds < 0) Seconds = 0;
  return std::to_string(Seconds / 3600) + ":" + IntToStr2(Seconds / 60 % 60) + ":" + IntToStr2(Seconds % 60);
}

TCopyLabels CopyLabels(const TCopyView& V) {
  TCopyLabels L;
  const std::string mb = " " + Translate("Mb");
  const std::int64_t MiB = 1024 * 1024;
  // The worker sets FileIndex to the file count when it ends, so with 3 files the index 3 means
  // finished. Percent is then 100 even if files were skipped, while Size still tells the bytes
  // really copied.
  if (V.FileIndex + 1 > V.FileCount) {
    L.Finished = true;
    L.File = V.TargetName;
    L.Size = std::to_string(V.DoneBytes / MiB) + mb;
    L.Percent = 100;
    return L;
  }
  L.File = std::to_string(V.FileIndex + 1) + " / " + std::to_string(V.FileCount) + "  -  " + V.SourceName;
  // The divisor is at least 1, so a job with a total of zero does not divide by zero. The clamp
  // covers files that turned out larger than the sizes added up beforehand.
  long double p = static_cast<long double>(V.DoneBytes) * 100 / std::max<std::int64_t>(1, V.TotalBytes);
  L.Percent = static_cast<int>(std::clamp<std::int64_t>(RoundHalfEven(p), 0, 100));
  L.Size = std::to_string(L.Percent) + "%  -  " + std::to_string(V.DoneBytes / MiB) + mb + " / " +
           std::to_string(V.TotalBytes / MiB) + mb;
  // Without a rate, Speed and Remain stay empty, and the division below is avoided. With 600 MiB
  // left at 20 MiB/s, Remain stands for 30 seconds.
  if (V.Rate >= 1) {
    L.Speed = FloatToStrDot(1, true, static_cast<Extended>(V.Rate) / 1024 / 1024) + " " + Translate("Mbytepsec");
    std::int64_t left = std::max<std::int64_t>(0, V.TotalBytes - V.DoneBytes);
    L.Remain = CopyTimeText(left / V.Rate);
  }
  return L;
}

void TCopyClock::Start(TClock::time_point Now) {
  StartTime = Now;
  IsPaused = false;
}

void TCopyClock::Pause(TClock::time_point Now) {
  // A second Pause keeps the first moment, otherwise the time in between would count as copying.
  if (IsPaused) return;
  IsPaused = true;
  PauseStart = Now;
}

void TCopyClock::Resume(TClock::time_point Now) {
  if (!IsPaused) return;
  IsPaused = false;
  // Moves the start forward by the length of the pause. Started at 0, paused at 10 and resumed at
  // 25, the start becomes 15, so at 30 the clock reads 15 seconds.
  StartTime += Now - PauseStart;
}

std::int64_t TCopyClock::ElapsedSeconds(TClock::time_point Now) const {
  auto end = IsPaused ? PauseStart : Now;
  return std::chrono::duration_cast<std::chrono::seconds>(end - StartTime).count();
}

std::string CopyText(TCopyText T) {
  switch (T) {
    case TCopyText::NoSpace: return Translate("Copy_NoSpace");
    case TCopyText::Needed: return Translate("Copy_Needed");
    case TCopyText::Free: return Translate("disk_free");
    case TCopyText::NameClash: return Translate("Copy_NameClash");
    case TCopyText::SkipLater: return Translate("Copy_SkipLater");
    case TCopyText::FolderError: return Translate("Copy_FolderError");
    case TCopyText::FileError: return Translate("Copy_FileError");
    case TCopyText::SourceGone: return Translate("Copy_SourceGone");
    case TCopyText::NotLocal: return Translate("Copy_NotLocal");
  }
  return {};
}

// ---- the worker ----------------------------------------------------------------

namespace {

enum class TScope { File, Target, Source };

// Thrown by CopyOne and caught in Execute. With File the job normally goes on with the next file;
// with Target it ends, since later files would meet the same obstacle.
struct ECopyError {
  TScope Scope;
  int Err;
};

// What a failed write into the target folder means for the rest of the job.
TScope TargetScope(int Err) { return Err == EFBIG || Err == EISDIR ? TScope::File : TScope::Target; }

std::string Reason(int Err) { return std::error_code(Err, std::generic_category()).message(); }

// Closes the descriptor on every way out, including a throw. Release hands it over where the
// result of close has to be checked.
struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  int Release() {
    int f = Fd;
    Fd = -1;
    return f;
  }
};

}  // namespace

TFormCopyThread::TFormCopyThread(const std::vector<TCopyFile>& Job, const std::string& Folder,
                                 TCopyCallbacks Callbacks_)
    : Callbacks(std::move(Callbacks_)) {
  for (const TCopyFile& f : Job) AddFile(f.Source, f.Size);
  TargetFolder = CopyTargetFolder(Folder);
  Buffer.resize(CopyBufferSize);
  // Started last, because Execute uses the file list, the folder and the buffer as soon as it
  // runs. The list does not change afterwards, so View reads its size without a lock.
  Worker = std::thread([this] { Execute(); });
}

TFormCopyThread::~TFormCopyThread() {
  // Must come before the join, as a worker waiting for an answer or the end of a pause would
  // otherwise never return.
  Terminate();
  WaitFor();
}

void TFormCopyThread::AddFile(const std::string& Path, std::int64_t Size) {
  if (Path.empty()) return;
  Files.push_back(Path);
  TotalBytes += std::max<std::int64_t>(0, Size);
}

void TFormCopyThread::Terminate() {
  {
    // The flag changes under the lock although notify comes after it. Without the lock the change
    // could fall between a waiter's test and its sleep, and the wake-up would be lost.
    std::lock_guard<std::mutex> l(WaitLock);
    Terminated = true;
  }
  WaitCv.notify_all();
}

void TFormCopyThread::WaitFor() {
  // The joinable test allows repeated calls, and the id test keeps the worker from joining itself.
  if (Worker.joinable() && Worker.get_id() != std::this_thread::get_id()) Worker.join();
}

void TFormCopyThread::SetPaused(bool P) {
  {
    std::lock_guard<std::mutex> l(WaitLock);
    Paused = P;
  }
  WaitCv.notify_all();
}

void TFormCopyThread::Answer(bool Yes) {
  {
    std::lock_guard<std::mutex> l(WaitLock);
    ReplaceAnswer = Yes;
    Answered = true;
  }
  WaitCv.notify_all();
}

// Index and names are copied under one lock, matching how Execute sets them, so the window cannot
// show one file's number with another's name.
TCopyView TFormCopyThread::View() const {
  TCopyView v;
  {
    std::lock_guard<std::mutex> l(NamesLock);
    v.FileIndex = FileIndex;
    v.SourceName = SourceName;
    v.TargetName = TargetName;
  }
  v.FileCount = static_cast<std::int32_t>(Files.size());
  v.DoneBytes = DoneBytes;
  v.TotalBytes = TotalBytes;
  v.Rate = Rate;
  return v;
}

bool TFormCopyThread::WaitAnswer(const std::function<void(const std::string&)>& Ask, const std::string& Text) {
  {
    std::lock_guard<std::mutex> l(WaitLock);
    if (Terminated) return false;
    // Cleared before Ask, because the answer may arrive before Ask returns and clearing later
    // would wipe it out. The lock is not held during Ask, since Answer needs it.
    Answered = false;
    ReplaceAnswer = false;
  }
  // With nobody to ask, the answer is No, so existing files are not replaced.
  if (!Ask) return false;
  Ask(Text);
  std::unique_lock<std::mutex> l(WaitLock);
  WaitCv.wait(l, [this] { return Answered || Terminated; });
  // Termination outweighs a Yes that came at the same time.
  return Answered && ReplaceAnswer && !Terminated;
}

bool TFormCopyThread::AskReplace(const std::string& Target) {
  std::string text = Translate("Mes_FileExists") + "\n" + Target + "\n\n" + Translate("Mes_SureToReplace") + " ?";
  return WaitAnswer(Callbacks.AskReplace, text);
}

void TFormCopyThread::ShowError(const std::string& Text) {
  ErrorText = Text;
  // Used only for the waiting: the worker rests until the message is dismissed or the job
  // terminated, and the answer itself does not matter.
  WaitAnswer(Callbacks.ShowError, Text);
}

void TFormCopyThread::Execute() {
  const std::int32_t count = static_cast<std::int32_t>(Files.size());
  MeasureStart = std::chrono::steady_clock::now();
  std::error_code ec;
  std::string folder = TargetFolder.empty() ? std::string(".") : TargetFolder;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) {
      ShowError(CopyText(TCopyText::FolderError) + " \"" + TargetFolder + "\"\n" + ec.message());
      // Skips the loop but not the end of the function, so the window still learns that the job is
      // over.
      Terminated = true;
    }
  }
  for (std::int32_t i = 0; i < count && !Stopped(); ++i) {
    const std::string& source = Files[i];
    std::string target = TargetFolder + std::string(ExtractFileName(source));
    {
      std::lock_guard<std::mutex> l(NamesLock);
      FileIndex = i;
      SourceName = source;
      TargetName = target;
    }
    struct stat st {};
    // lstat also sees a symbolic link whose target is missing. Renaming would replace that link,
    // so it needs the question too.
    if (::lstat(target.c_str(), &st) == 0) {
      // Copying into the card's own folder: nothing to do.
      if (fs::equivalent(source, target, ec)) continue;
      if (!AskReplace(target)) continue;
    }
    try {
      CopyOne(source, target);
    } catch (const ECopyError& e) {
      // Once stopping has been requested, errors are of no interest and would only open another
      // message.
      if (Stopped()) break;
      // When the source's folder has vanished as well, as with an unplugged drive, one message
      // ends the job instead of one for each remaining file.
      if (e.Scope == TScope::File && !fs::is_directory(std::string(ExtractFileDir(source)), ec)) {
        ShowError(CopyText(TCopyText::SourceGone) + " \"" + std::string(ExtractFileDir(source)) + "\"\n" +
                  Reason(e.Err));
        break;
      }
      if (e.Scope == TScope::Target) {
        ShowError(CopyText(TCopyText::FolderError) + " \"" + TargetFolder + "\"\n" + Reason(e.Err));
        break;
      }
      ShowError(CopyText(TCopyText::FileError) + " \"" + source + "\"\n" + Reason(e.Err));
    }
  }
  // The renames into place survive a power cut only with the folder synced.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  {
    std::lock_guard<std::mutex> l(NamesLock);
    // This is the state CopyLabels reads as finished. It is set before Done is called, so the
    // refresh triggered by Done already sees it, and it is reached after errors and termination
    // too.
    FileIndex = count;
  }
  IsFinished = true;
  if (Callbacks.Done) Callbacks.Done();
}

// Runs after each piece copied: it counts the bytes, updates the rate and is the point where a
// pause takes hold, with no read or write under way.
void TFormCopyThread::Block(std::int64_t Count) {
  DoneBytes += Count;
  MeasureBytes += Count;
  auto now = std::chrono::steady_clock::now();
  std::chrono::duration<long double> secs = now - MeasureStart;
  // The rate is sampled over stretches of more than 4 seconds, which evens out bursts: 200 MiB in
  // 5 seconds gives a sample of 40 MiB/s. Until the first sample, Rate is unchanged.
  if (secs.count() > 4) {
    Rate = SmoothRate(Rate, RoundHalfEven(MeasureBytes / secs.count()));
    MeasureStart = now;
    MeasureBytes = 0;
  }
  if (Callbacks.OnBlock) Callbacks.OnBlock(DoneBytes);
  if (Paused) {
    std::unique_lock<std::mutex> l(WaitLock);
    // Terminated is part of the condition, so closing the window also frees a paused copy.
    WaitCv.wait(l, [this] { return !Paused || Terminated; });
    // The pause is no copying time.
    MeasureStart = std::chrono::steady_clock::now();
    MeasureBytes = 0;
  }
}

// Copies one file so that the target name refers either to what was there before or to the
// complete copy. Any throw or stop before the rename removes the temporary file and leaves an old
// target untouched.
void TFormCopyThread::CopyOne(const std::string& Source, const std::string& Target) {
  TFd in;
  // O_NOATIME: reading must not change the times the copy is to keep.
  // O_NONBLOCK: a FIFO in the job must not hang the open; it is refused below.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  in.Fd = ::open(Source.c_str(), flags | O_NOATIME);
  // The kernel refuses O_NOATIME with EPERM for files of another owner, so those are opened
  // without it.
  if (in.Fd < 0 && errno == EPERM) in.Fd = ::open(Source.c_str(), flags);
  if (in.Fd < 0) throw ECopyError{TScope::File, errno};
  struct stat st {};
  if (::fstat(in.Fd, &st) != 0) throw ECopyError{TScope::File, errno};
  if (!S_ISREG(st.st_mode)) throw ECopyError{TScope::File, EINVAL};
  // The size is fixed here: data appended during the copy is left out, and a source that shrinks
  // is dealt with after the loop.
  const std::int64_t size = st.st_size;

  // Short enough for any name the target itself may have.
  std::string tmpl = TargetFolder + "." + std::string(ExtractFileName(Target)).substr(0, 200) + ".XXXXXX";
  TFd out;
  // Fills in the X characters of tmpl, so from here on it holds the real name. That name is at
  // most 1 + 200 + 7 = 208 bytes long. Lying in the target folder, the file can be renamed within
  // one file system.
  out.Fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (out.Fd < 0) throw ECopyError{TargetScope(errno), errno};
  struct TRemove {
    std::string Path;
    bool Keep = false;
    ~TRemove() {
      if (!Keep) ::unlink(Path.c_str());
    }
  } tmp{tmpl};
  auto targetError = [&](int err) { throw ECopyError{TargetScope(err), err}; };

  // Reserves the whole size first, so a full disk shows before any data is copied. File systems
  // without this ability are let through. A length of 0 would be refused as invalid, hence the
  // size test.
  if (size > 0 && ::fallocate(out.Fd, 0, 0, size) != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
    targetError(errno);

  bool useRange = true;
  std::int64_t done = 0;
  while (done < size && !Stopped()) {
    std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(CopyBufferSize, size - done));
    ssize_t n = -1;
    if (useRange) {
      // Explicit offsets leave both file positions alone, so the read and write path can take over
      // at the same point.
      off_t inOff = done, outOff = done;
      n = ::copy_file_range(in.Fd, &inOff, out.Fd, &outOff, want, 0);
      if (n < 0) {
        int err = errno;
        if (err == ENOSPC || err == EDQUOT) targetError(err);
        // Anything else: read and write this file, which tells source errors from target ones.
        useRange = false;
        // done has not moved, so the same range is tried again by reading and writing.
        continue;
      }
    } else {
      n = ::pread(in.Fd, Buffer.data(), want, done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw ECopyError{TScope::File, errno};
      }
      // pwrite may take less than it was given: if 5 of 8 bytes are written, the next turn writes
      // the remaining 3 at done + 5.
      for (ssize_t w = 0; w < n;) {
        ssize_t m = ::pwrite(out.Fd, Buffer.data() + w, static_cast<std::size_t>(n - w), done + w);
        if (m < 0) {
          if (errno == EINTR) continue;
          targetError(errno);
        }
        w += m;
      }
    }
    if (n == 0) break;  // the source got shorter
    done += n;
    Block(n);
  }
  // Checked even when all bytes are copied, so a stop still prevents the old target from being
  // replaced.
  if (Stopped()) return;  // the temporary file goes
  // fallocate has already given the file its full length, so a source that ended early would leave
  // zeros behind. With 100 bytes expected and 60 read, the file is cut to 60.
  if (done != size && ::ftruncate(out.Fd, done) != 0) targetError(errno);
  // mkostemp creates the file for its owner alone, so the source's permission bits are set
  // explicitly.
  if (::fchmod(out.Fd, st.st_mode & 07777) != 0) targetError(errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Has to follow the last write and the truncation, since both would set a new modification time.
  if (::futimens(out.Fd, times) != 0) targetError(errno);
  // The data must be on disk before the rename, or a power cut could leave the final name on an
  // incomplete file.
  if (::fsync(out.Fd) != 0) targetError(errno);
  // Some file systems report a write error only at close, so the result is checked while the old
  // target is still in place.
  if (::close(out.Release()) != 0) targetError(errno);
  if (::rename(tmpl.c_str(), Target.c_str()) != 0) targetError(errno);
  tmp.Keep = true;
}

}  // namespace kamvor
