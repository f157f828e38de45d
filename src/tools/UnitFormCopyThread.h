// Copying a job of recordings into a folder: what goes where, the worker
// thread, and the texts the copy window shows. Plain C++; the window reads the
// thread and talks to it through callbacks.
//
// Threads: the worker writes the counters (atomics) and the two names (under
// NamesLock, together with FileIndex), the window reads them through View().
// Questions and errors go out through the callbacks on the worker thread; the
// host shows them on its own thread and replies with Answer(). Terminate()
// wakes every wait (a pending question counts as No) and the destructor joins.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "recordings/UnitFileManager.h"

namespace kamvor {

// The one copy step; also the read/write buffer where copy_file_range cannot be used.
inline constexpr std::size_t CopyBufferSize = 1048576;

struct TCopyFile {
  std::string Source;
  std::int64_t Size = 0;  // for progress only; the copy reads the real size
};

// Per part the video (its size from the job), then its GPS file (measured);
// empty paths are left out, and so is a source listed before (a trip log is the
// GPS file of several parts).
std::vector<TCopyFile> CopyJobFiles(const TFileItem& Job);

// Sources that would land on one target name: each entry lists the first
// source of that name and the later ones.
struct TCopyClash {
  std::string Name;
  std::vector<std::string> Sources;
};
std::vector<TCopyClash> CopyNameClashes(const std::vector<TCopyFile>& Files);
// Keeps the first source of every target name.
std::vector<TCopyFile> WithoutClashes(const std::vector<TCopyFile>& Files);

// '' when Folder has room for Needed bytes (or its free space cannot be read),
// else the message saying how much is needed and free.
std::string CopySpaceProblem(const std::string& Folder, std::int64_t Needed);

// Folder with a trailing "/" ("" stays "").
std::string CopyTargetFolder(std::string Folder);

// The rate after a new sample (bytes a second): the first sample is taken as
// it is, a fall weighs 0.8, a rise 0.5; rounded to whole bytes.
std::int64_t SmoothRate(std::int64_t Rate, std::int64_t Sample);

// Whole seconds as H:MM:SS (hours run on past 24).
std::string CopyTimeText(std::int64_t Seconds);

// What the window reads of the thread in one go.
struct TCopyView {
  std::int32_t FileIndex = 0;
  std::int32_t FileCount = 0;
  std::int64_t DoneBytes = 0;
  std::int64_t TotalBytes = 0;
  std::int64_t Rate = 0;
  std::string SourceName;
  std::string TargetName;
};

struct TCopyLabels {
  bool Finished = false;
  std::string File, Size, Speed, Remain;
  int Percent = 0;
};
TCopyLabels CopyLabels(const TCopyView& V);

// Elapsed copy time without the pauses; frozen while paused.
class TCopyClock {
 public:
  using TClock = std::chrono::steady_clock;
  void Start(TClock::time_point Now);
  void Pause(TClock::time_point Now);
  void Resume(TClock::time_point Now);
  std::int64_t ElapsedSeconds(TClock::time_point Now) const;
  bool Paused() const { return IsPaused; }

  TClock::time_point StartTime{};
  TClock::time_point PauseStart{};

 private:
  bool IsPaused = false;
};

// Messages of the copy that the translation tables do not hold.
enum class TCopyText { NoSpace, Needed, Free, NameClash, SkipLater, FolderError, FileError, SourceGone, NotLocal };
std::string CopyText(TCopyText T);

struct TCopyCallbacks {
  // On the worker thread; the host shows the text as a Yes/No question and
  // replies with Answer(Yes). Without it an existing target is kept.
  std::function<void(const std::string& Text)> AskReplace;
  // On the worker thread; the host shows the text and replies with Answer()
  // once it was read. The worker waits for it.
  std::function<void(const std::string& Text)> ShowError;
  // On the worker thread, as its last act.
  std::function<void()> Done;
  // On the worker thread after each step written; for tests (throttling).
  std::function<void(std::int64_t DoneBytes)> OnBlock;
};

class TFormCopyThread {
 public:
  // Starts at once. Folder is used as given (a "/" is appended).
  TFormCopyThread(const std::vector<TCopyFile>& Job, const std::string& Folder, TCopyCallbacks Callbacks);
  // The files of CopyJobFiles(Job).
  TFormCopyThread(const TFileItem& Job, const std::string& Folder, TCopyCallbacks Callbacks)
      : TFormCopyThread(CopyJobFiles(Job), Folder, std::move(Callbacks)) {}
  // Terminates and joins: the file being copied is dropped.
  ~TFormCopyThread();
  TFormCopyThread(const TFormCopyThread&) = delete;
  TFormCopyThread& operator=(const TFormCopyThread&) = delete;

  void Terminate();
  void WaitFor();
  void SetPaused(bool P);
  void Answer(bool Yes);
  TCopyView View() const;
  bool Finished() const { return IsFinished.load(); }

  std::atomic<std::int64_t> TotalBytes{0};
  std::atomic<std::int64_t> DoneBytes{0};
  std::atomic<std::int32_t> FileIndex{0};
  std::atomic<std::int64_t> Rate{0};
  std::atomic<bool> Paused{false};
  std::vector<std::string> Files;
  std::string TargetFolder;

 private:
  void AddFile(const std::string& Path, std::int64_t Size);
  void Execute();
  void CopyOne(const std::string& Source, const std::string& Target);
  bool AskReplace(const std::string& Target);
  void ShowError(const std::string& Text);
  bool WaitAnswer(const std::function<void(const std::string&)>& Ask, const std::string& Text);
  void Block(std::int64_t Count);
  bool Stopped() const { return Terminated.load(); }

  TCopyCallbacks Callbacks;
  std::vector<char> Buffer;
  std::string ErrorText;

  mutable std::mutex NamesLock;
  std::string SourceName;
  std::string TargetName;

  std::mutex WaitLock;
  std::condition_variable WaitCv;
  bool Answered = false;
  bool ReplaceAnswer = false;
  std::atomic<bool> Terminated{false};
  std::atomic<bool> IsFinished{false};

  std::chrono::steady_clock::time_point MeasureStart;
  std::int64_t MeasureBytes = 0;

  std::thread Worker;
};

}  // namespace kamvor
