// The file manager's thread, notifications and status, and the bookkeeping of
// listed paths the other parts share. The search, the analysis, the list
// operations and the row texts are in UnitFileManager{Search,Analysis,List,Texts}.cpp.
#include "recordings/UnitFileManager.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>

#include "foundation/UnitException.h"
#include "foundation/UnitTranslate.h"

namespace kamvor {

const TFileItem EmptyFileItem{};

namespace {

// The manager whose worker runs on this thread.
thread_local const TFileManager* WorkerOf = nullptr;

}  // namespace

// ---- the manager ---------------------------------------------------------------------

TFileManager::TFileManager(bool AutoSearch_, TNotifyEvent OnChange_, TFileManagerOptions Options)
    : OnChange(std::move(OnChange_)), AutoSearch(AutoSearch_), Options_(std::move(Options)) {
  DataFiles.resize(1000);
  GpsLogs.resize(1000);
  Desktop_ = Options_.Context ? Options_.Context->Desktop : SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  while (Desktop_.size() > 1 && Desktop_.back() == '/') Desktop_.pop_back();
  Thread_ = std::thread([this] {
    WorkerOf = this;
    InstallThreadAltStack();
    Execute();
  });
}

TFileManager::~TFileManager() { WaitFor(); }

void TFileManager::WaitFor() {
  std::lock_guard<std::mutex> g(WaitLock_);
  if (Thread_.joinable()) Thread_.join();
}

void TFileManager::Terminate() {
  {
    // Once this returns no notification is under way or starts.
    std::lock_guard<std::recursive_mutex> n(NotifyLock_);
    Terminated_ = true;
  }
  { std::lock_guard<std::mutex> s(SleepLock_); }
  SleepCond_.notify_all();
}

void TFileManager::Notify() {
  std::lock_guard<std::recursive_mutex> n(NotifyLock_);
  if (Terminated_ || !OnChange) return;
  OnChange();
}

std::string TFileManager::GetStatus() const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  return Status;
}

void TFileManager::SetStatus(const std::string& S) {
  std::lock_guard<std::recursive_mutex> g(Lock);
  Status = S;
}

void TFileManager::LowerPriority() {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);
  // The idle I/O class: the search never competes with playback for the card.
  constexpr int kIoprioWhoProcess = 1, kIoprioClassIdle = 3, kIoprioClassShift = 13;
  (void)::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid, kIoprioClassIdle << kIoprioClassShift);
}

void TFileManager::Execute() {
  if (!AutoSearch) return;
  try {
    SetStatus(Translate("Initializing"));
    {
      std::unique_lock<std::mutex> l(SleepLock_);
      SleepCond_.wait_for(l, std::chrono::milliseconds(Options_.InitialWaitMs), [this] { return Terminated_.load(); });
    }
    SearchAll();
    Preview();
    SetStatus(Translate("Grouping_Title"));
    Notify();
    AssociateGpsLogs();
    AutoGroup();
  } catch (...) {
    // Whatever went wrong, the status row must go and the owner hear of it.
    ReportCaughtException();
  }
  {
    std::lock_guard<std::recursive_mutex> g(Lock);
    Status.clear();
    if (StopRequest) {
      ClearRows();
      StopRequest = false;
    }
  }
  Notify();
}

void TFileManager::ClearRows() {
  std::lock_guard<std::recursive_mutex> g(Lock);
  Items.clear();
  Paths_.clear();
}

bool TFileManager::PathListed(const std::string& FileName) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  return Paths_.count(FileName) > 0;
}

void TFileManager::RememberPaths(const TFileItem& Row) {
  for (std::size_t i = 0; i < Row.PartCount(); ++i) ++Paths_[Row.Part(i).Video.FileName];
}

void TFileManager::ForgetPaths(const TFileItem& Row) {
  for (std::size_t i = 0; i < Row.PartCount(); ++i) {
    auto it = Paths_.find(Row.Part(i).Video.FileName);
    if (it != Paths_.end() && --it->second <= 0) Paths_.erase(it);
  }
}

void TFileManager::MakePrivate(TFileItem& Row) {
  if (!Row.Files)
    Row.Files = std::make_shared<TFileItemParts>();
  else if (WorkerOf == this)
    Row.Files = std::make_shared<TFileItemParts>(*Row.Files);
}

int TFileManager::FindByFileName(const std::string& FileName, int* PartIndex) const {
  std::lock_guard<std::recursive_mutex> g(Lock);
  if (PartIndex) *PartIndex = -1;
  const auto listed = Paths_.find(FileName);
  if (listed == Paths_.end()) return -1;
  // Where each path was last seen, checked before use: rows move (sorting,
  // grouping, removal), and then the index is built again once.
  auto at = [&](std::size_t Row, std::size_t Part) {
    return Row < Items.size() && Part < Items[Row].PartCount() && Items[Row].Part(Part).Video.FileName == FileName;
  };
  if (listed->second == 1) {  // a path listed twice takes the slow way: the first one wins
    auto w = Where_.find(FileName);
    if (w == Where_.end() || !at(w->second.first, w->second.second)) {
      Where_.clear();
      for (std::size_t i = 0; i < Items.size(); ++i)
        for (std::size_t k = 0; k < Items[i].PartCount(); ++k) Where_.try_emplace(Items[i].Part(k).Video.FileName, i, k);
      w = Where_.find(FileName);
    }
    if (w != Where_.end() && at(w->second.first, w->second.second)) {
      if (PartIndex) *PartIndex = static_cast<int>(w->second.second);
      return static_cast<int>(w->second.first);
    }
  }
  for (std::size_t i = 0; i < Items.size(); ++i)
    for (std::size_t k = 0; k < Items[i].PartCount(); ++k)
      if (Items[i].Part(k).Video.FileName == FileName) {
        if (PartIndex) *PartIndex = static_cast<int>(k);
        return static_cast<int>(i);
      }
  if (PartIndex) *PartIndex = -1;
  return -1;
}

}  // namespace kamvor
