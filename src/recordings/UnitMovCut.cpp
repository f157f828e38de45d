/*
 * Joins time ranges of one or more movie files into a single new file without leaving a
 * half-written target behind. CutToFile checks the request, opens each part with a reader,
 * compares the formats and estimates the space before it creates a temporary file beside the
 * target. One writer then copies the parts in order and appends the header, and a rename puts the
 * finished file in place. TTempFileGuard deletes the temporary file on an early exit and also
 * lists it in a process-wide slot table, from which a signal handler can unlink it. Leftovers of a
 * killed process are recognised by their name and removed by a later cut into the same folder.
 */
#include "recordings/UnitMovCut.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>

#include "foundation/UnitException.h"
#include "recordings/UnitMovFormat.h"

namespace kamvor {

// ---- temporary files removed on a signal ------------------------------------

namespace {

constexpr int kSlots = 16;
constexpr std::size_t kPathMax = 4096;
// Static storage, because the signal handler may not allocate or lock. A path is written while its
// slot is in state 1, and the handler reads slots in state 2, so it does not see half a name.
char gPaths[kSlots][kPathMax];
std::atomic<int> gState[kSlots];  // 0 free, 1 being filled, 2 armed
std::atomic<bool> gInstalled{false};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Parallel to kSignals: the same index k belongs to the same signal.
struct sigaction gOld[3];

// Restricted to calls that POSIX allows in a signal handler: unlink, sigaction and raise.
void OnTerminatingSignal(int Signal) {
  int saved = errno;
  for (int i = 0; i < kSlots; ++i)
    if (gState[i].load() == 2) ::unlink(gPaths[i]);
  // The former action must be back before the raise below. The signal is blocked while this
  // handler runs, so the raised one is delivered on return and meets that action.
  for (int k = 0; k < 3; ++k)
    if (kSignals[k] == Signal) ::sigaction(Signal, &gOld[k], nullptr);
  errno = saved;
  ::raise(Signal);  // the former disposition, now restored, takes it from here
}

void InstallSignalCleanup() {
  bool expected = false;
  // Runs once per process. A second pass would save OnTerminatingSignal itself in gOld, and the
  // raise would then lead back here instead of to the former action.
  if (!gInstalled.compare_exchange_strong(expected, true)) return;
  for (int k = 0; k < 3; ++k) {
    struct sigaction old {};
    ::sigaction(kSignals[k], nullptr, &old);
    // Stored before the new handler is installed, so a signal arriving right afterwards finds a
    // valid entry to restore.
    gOld[k] = old;
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;  // nohup and the like: stay ignored
    struct sigaction sa {};
    sa.sa_handler = OnTerminatingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(kSignals[k], &sa, nullptr);
  }
}

}  // namespace

// Claims a free slot (0 to 1), copies the path, then arms it (1 to 2). If the name is too long or
// the slots are taken, the destructor still deletes the file, but a signal does not.
TTempFileGuard::TTempFileGuard(std::string FileName) : Name(std::move(FileName)) {
  InstallSignalCleanup();
  if (Name.size() >= kPathMax) return;
  for (int i = 0; i < kSlots; ++i) {
    // Reset on each turn, because a failed exchange overwrites it with the state it found.
    int free = 0;
    if (!gState[i].compare_exchange_strong(free, 1)) continue;
    std::memcpy(gPaths[i], Name.c_str(), Name.size() + 1);
    gState[i].store(2);
    Slot = i;
    return;
  }
}

// To be called once the file has been renamed: the slot is disarmed, and the emptied Name tells
// the destructor that nothing is left to delete.
void TTempFileGuard::Release() {
  if (Slot >= 0) gState[Slot].store(0);
  Slot = -1;
  Name.clear();
}

TTempFileGuard::~TTempFileGuard() {
  if (Name.empty()) return;
  if (Slot >= 0) gState[Slot].store(0);
  ::unlink(Name.c_str());
}

// ---- names -------------------------------------------------------------------

namespace {
constexpr char kTempMark[] = ".kvcut-";
constexpr std::size_t kTempMarkLen = sizeof kTempMark - 1;
constexpr std::size_t kNameMax = 255;
}  // namespace

// The temporary file goes in the target's own folder so that the later rename stays within one
// file system. "clip.mov" without a folder gives "./.clip.mov.kvcut-XXXXXX".
std::string CutTempTemplate(const std::string& Target) {
  std::string dir(ExtractFileDir(Target));
  if (dir.empty()) dir = ".";
  std::string name(ExtractFileName(Target));
  // 255 less the leading dot, the 7 bytes of the mark and the 6 of the random part leaves 241
  // bytes for the target's name.
  const std::size_t room = kNameMax - 1 - kTempMarkLen - 6;
  if (name.size() > room) {
    // name[n] is the first byte dropped. If a two-byte character occupies bytes 240 and 241, byte
    // 241 is a continuation byte, so n steps back to 240 and the whole character goes.
    std::size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;  // not inside a UTF-8 character
    name.resize(n);
  }
  return dir + "/." + name + kTempMark + "XXXXXX";
}

// Must match what CutTempTemplate builds, once mkstemp has replaced the X's with letters and
// digits. The shortest match is 14 bytes: dot, mark and random part around an empty name.
bool IsCutTempName(std::string_view N) {
  if (N.size() < 1 + kTempMarkLen + 6 || N[0] != '.') return false;
  std::string_view mark = N.substr(N.size() - 6 - kTempMarkLen, kTempMarkLen);
  if (mark != kTempMark) return false;
  for (char c : N.substr(N.size() - 6))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  return true;
}

// Returns how many files were removed; a folder that cannot be opened counts as 0. Symbolic links
// are not followed, and whatever is not a regular file stays.
int CleanStaleCutTemps(const std::string& Folder, std::int64_t MaxAgeSeconds) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Folder.empty() ? "." : Folder.c_str()), ::closedir);
  if (!dir) return 0;
  const std::time_t now = std::time(nullptr);
  int removed = 0;
  while (dirent* e = ::readdir(dir.get())) {
    if (!IsCutTempName(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // A running cut keeps renewing its modification time by writing. A file exactly MaxAgeSeconds
    // old is still kept.
    if (now - st.st_mtime <= MaxAgeSeconds) continue;  // perhaps a cut running now
    if (::unlinkat(::dirfd(dir.get()), e->d_name, 0) == 0) ++removed;
  }
  return removed;
}

// ---- the cut -----------------------------------------------------------------

namespace {

// Compares device and inode, so links and other spellings of a path are recognised. A file that
// does not exist yet matches nothing.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat x {}, y {};
  return !a.empty() && !b.empty() && ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 &&
         x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string Reason(int e) { return std::strerror(e); }

std::string MiB(std::int64_t Bytes) { return FloatToStrDot(1, true, static_cast<Extended>(Bytes) / (1 << 20)) + " MB"; }

// A temporary file beside Target, with the permissions a new file gets.
int CreateTemp(const std::string& Target, std::string& Name, std::string& Error) {
  std::string tmpl = CutTempTemplate(Target);
  // mkstemp replaces the X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    std::string dir(ExtractFileDir(Target));
    Error = "cannot create a file in \"" + (dir.empty() ? std::string(".") : dir) + "\": " + Reason(errno);
    return -1;
  }
  // mkstemp creates the file with mode 0600. The umask can be read only by setting it, hence the
  // set and restore; a mask of 022 then gives mode 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  Name = buf.data();
  return fd;
}

Extended MovieSeconds(const TMOVReader& R) { return CutBasisSeconds(R); }

// The positive time scale matters because times are divided by it later.
bool Wanted(const TMOVTrack& t, const TCutOptions& O) {
  return ((t.Kind == 1 && O.Video) || (t.Kind == 2 && O.Audio)) && !t.Samples.empty() && t.TimeScale > 0;
}

// The rename is a change to the folder, so the folder needs its own fsync to survive a crash.
// Failure is ignored, as the cut is already in place.
void SyncFolder(const std::string& Target) {
  std::string dir(ExtractFileDir(Target));
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

// Adds up the sizes of the records each part would copy. Readers and Parts share their index, and
// a null reader stands for a skipped part.
std::int64_t EstimateCutBytes(const std::vector<TMOVReader*>& Readers, const std::vector<TCutPart>& Parts, bool Video,
                              bool Audio) {
  std::int64_t total = 0;
  for (std::size_t p = 0; p < Readers.size() && p < Parts.size(); ++p) {
    if (!Readers[p]) continue;
    const TMOVReader& r = *Readers[p];
    Extended movie = MovieSeconds(r);
    Extended a = std::clamp<Extended>(Parts[p].Start, 0, 1) * movie, b = std::clamp<Extended>(Parts[p].End, 0, 1) * movie;
    if (const TMOVTrack* v = r.FirstVideoTrack(); v && !v->Samples.empty() && v->TimeScale > 0) {
      // Moves the start back to a key frame, as AddFragment does, and lets the other tracks start
      // there too. With a time scale of 600, a start at 30 s is 18000; if the key frame lies at
      // 17400, a becomes 29 s, and a 48000 Hz audio track starts at 1392000. Without a sync table
      // no sample is marked, so there is no stepping back.
      std::int32_t k = SampleAtTime(*v, RoundHalfEven(a * v->TimeScale));
      while (v->HasSyncTable && k > 0 && !v->Samples[static_cast<std::size_t>(k)].KeyFrame) --k;
      a = static_cast<Extended>(v->Samples[static_cast<std::size_t>(k)].Time) / v->TimeScale;
    }
    for (const TMOVTrack& t : r.Tracks) {
      if (!((t.Kind == 1 && Video) || (t.Kind == 2 && Audio)) || t.Samples.empty() || t.TimeScale <= 0) continue;
      std::int32_t first = SampleAtTime(t, RoundHalfEven(a * t.TimeScale));
      // The fractions refer to the video's length, so an end of 1 is taken as the track's last
      // sample; a longer audio track is then counted to its end.
      std::int32_t last = Parts[p].End >= 1 ? static_cast<std::int32_t>(t.Samples.size() - 1)
                                            : SampleAtTime(t, RoundHalfEven(b * t.TimeScale));
      for (std::int32_t k = first; k <= last; ++k) total += t.Samples[static_cast<std::size_t>(k)].Size;
      // A header entry per record, roughly.
      total += 16 * std::max<std::int64_t>(0, last - first + 1);
    }
  }
  return total;
}

// Failures come back as a status and a text, including exceptions caught at the end. The cheap
// checks run first, and nothing is created until the sources, their formats and the space have
// been checked.
TCutResult CutToFile(const std::string& OutName, const std::vector<TCutPart>& Parts, const TCutOptions& O) {
  TCutResult res;
  // Returns a copy of res, so the part reports gathered so far stay in a failed result.
  auto fail = [&res](std::string Why) {
    res.Status = TCutStatus::Failed;
    res.Error = std::move(Why);
    return res;
  };
  try {
    if (OutName.empty()) return fail("no output file given");
    if (Parts.empty()) return fail("no source given");
    if (!O.Video && !O.Audio) return fail("neither video nor audio chosen");
    if (DirectoryExists(OutName)) return fail("\"" + OutName + "\" is a folder");
    const bool side = static_cast<bool>(O.SideText) && !O.SideName.empty();
    // The names are compared as well, because SameFile is false while neither file exists.
    if (side && (O.SideName == OutName || SameFile(O.SideName, OutName)))
      return fail("the side file \"" + O.SideName + "\" would replace the cut itself");
    if (side && DirectoryExists(O.SideName)) return fail("\"" + O.SideName + "\" is a folder");
    for (std::size_t i = 0; i < Parts.size(); ++i) {
      const TCutPart& p = Parts[i];
      // Phrased as a negated condition so that NaN is refused too, as is an empty range such as
      // 0.25..0.25.
      if (!(p.Start >= 0 && p.End <= 1 && p.Start < p.End))
        return fail("part " + std::to_string(i + 1) + " (\"" + p.FileName + "\"): the range " +
                    FloatToStrDot(6, true, p.Start) + ".." + FloatToStrDot(6, true, p.End) + " is empty or outside 0..1");
    }
    // Never written over a source: a rename would unlink it while it is still read.
    std::vector<std::string> sources;
    for (const TCutPart& p : Parts) sources.push_back(p.FileName);
    sources.insert(sources.end(), O.Protected.begin(), O.Protected.end());
    for (const std::string& s : sources) {
      if (SameFile(OutName, s)) return fail("the output \"" + OutName + "\" is the source \"" + s + "\" itself");
      if (side && SameFile(O.SideName, s))
        return fail("the side file \"" + O.SideName + "\" is the source \"" + s + "\" itself");
    }
    if (!O.Replace && FileExists(OutName)) return fail("\"" + OutName + "\" exists; give --force to replace it");
    if (!O.Replace && side && FileExists(O.SideName))
      return fail("\"" + O.SideName + "\" exists; give --force to replace it");

    // Every part is opened and checked before the first byte.
    std::vector<std::unique_ptr<TMOVReader>> readers(Parts.size());
    // The pointers stay valid when a reader is moved into readers below, since only the unique_ptr
    // moves and not the reader it owns.
    std::vector<const TMOVTrack*> first;  // per track ID, the first part's track
    bool anyReadable = false;
    for (std::size_t i = 0; i < Parts.size(); ++i) {
      auto r = std::make_unique<TMOVReader>(Parts[i].FileName, false);
      bool usable = r->IsValid() && !r->Fragmented;
      std::string why = !r->IsValid() ? r->Problem : "its samples are in fragments, which cannot be cut";
      if (usable) {
        // One wanted track is enough: a file with video alone passes even when audio was asked for
        // too.
        usable = false;
        for (const TMOVTrack& t : r->Tracks) usable = usable || Wanted(t, O);
        if (!usable) why = O.Video && O.Audio ? "no video or audio samples" : O.Video ? "no video samples" : "no audio samples";
      }
      if (!usable) {
        // Unless refused, the part is reported as skipped and its entry in readers stays null,
        // which the later loops pass over.
        if (O.Unreadable == TUnreadablePart::Refuse)
          return fail("part " + std::to_string(i + 1) + " (\"" + Parts[i].FileName + "\") cannot be read: " + why);
        TCutPartReport rep;
        rep.Index = i;
        rep.FileName = Parts[i].FileName;
        rep.Skipped = true;
        rep.Problem = why;
        res.Parts.push_back(rep);
        if (O.OnPart) O.OnPart(rep);
        continue;
      }
      for (const TMOVTrack& t : r->Tracks) {
        if (!Wanted(t, O)) continue;
        const TMOVTrack* earlier = nullptr;
        for (const TMOVTrack* f : first)
          if (f->ID == t.ID) earlier = f;
        // An ID first met in a later part becomes the reference for the parts after it.
        if (!earlier) {
          first.push_back(&t);
          continue;
        }
        std::string diff;
        if (!CanFollow(*earlier, t, &diff) && !CanAddDescription(*earlier, t))
          return fail("\"" + Parts[i].FileName + "\" cannot follow the earlier parts: its " +
                      (t.Kind == 1 ? "video" : "audio") + " track " + std::to_string(t.ID) + " has another format (" +
                      diff + ")");
      }
      readers[i] = std::move(r);
      anyReadable = true;
    }
    if (!anyReadable) return fail("nothing could be cut: no readable source with samples in the range");

    // The space, before anything is written.
    std::string dir(ExtractFileDir(OutName));
    if (dir.empty()) dir = ".";
    std::vector<TMOVReader*> raw;
    // Null entries are kept so that the indexes still match Parts.
    for (auto& r : readers) raw.push_back(r.get());
    std::int64_t need = EstimateCutBytes(raw, Parts, O.Video, O.Audio) + O.SpaceReserve;
    std::int64_t freeBytes = 0, total = 0;
    // If the free space cannot be determined, the cut goes ahead without this check.
    if (DiskSpace(dir, freeBytes, total) && freeBytes < need)
      return fail("Not enough free space in \"" + dir + "\": the cut needs about " + MiB(need) + ", " + MiB(freeBytes) +
                  " are free");

    CleanStaleCutTemps(dir);
    std::string tmpName;
    std::string error;
    int fd = CreateTemp(OutName, tmpName, error);
    if (fd < 0) return fail(error);
    ::close(fd);
    // From here on, each return before Release deletes the file. The guard is declared outside the
    // writer's block, so the writer is gone before the rename or the deletion.
    TTempFileGuard tmp(tmpName);

    TMOVReader* templ = nullptr;
    std::int64_t copied = 0;
    {
      TMOVWriter writer(tmpName, O.MdatLimit);
      for (std::size_t i = 0; i < Parts.size(); ++i) {
        if (!readers[i]) continue;
        TMOVReader& reader = *readers[i];
        TCutPartReport rep;
        rep.Index = i;
        rep.FileName = Parts[i].FileName;
        rep.SourceSeconds = MovieSeconds(reader);
        std::int64_t before = writer.SamplesWritten();
        TMOVProgressEvent progress;
        if (O.OnProgress) progress = [&O, i](Extended Time, Extended P) { return O.OnProgress(i, Time, P); };
        bool go = true;
        // Caught here rather than by the outer handler so that the message can name the part.
        try {
          go = writer.AddFragment(reader, O.Video, Parts[i].Start, Parts[i].End, progress, O.Audio, &rep.ActualStart);
        } catch (const std::exception& e) {
          return fail("part " + std::to_string(i + 1) + " (\"" + Parts[i].FileName + "\"): " + e.what());
        }
        // The guard removes the partial output on the way out; reports of the parts already
        // finished stay in the result.
        if (!go) {
          res.Status = TCutStatus::Cancelled;
          return res;
        }
        rep.Samples = writer.SamplesWritten() - before;
        copied += rep.Samples;
        res.Parts.push_back(rep);
        if (O.OnPart) O.OnPart(rep);
        if (!templ) templ = &reader;
      }
      if (copied == 0 || !templ) return fail("nothing could be cut: no readable source with samples in the range");
      writer.WriteHeaders(*templ);
      // The data must reach the disk before the rename, or a crash could leave the target's name
      // on an incomplete file.
      if (::fsync(writer.Stream.Handle()) != 0)
        return fail("cannot flush \"" + OutName + "\" to the disk: " + Reason(errno));
      res.MoovBytes = writer.MoovBytes;
      res.MdatCount = writer.MdatCount;
    }

    // The side file, complete before either is renamed.
    std::unique_ptr<TTempFileGuard> sideTmp;
    if (side) {
      // Skipped parts were reported during the checks, so they precede the copied ones: with the
      // second of three parts skipped, the Index values run 1, 0, 2. An empty text means no side
      // file is written.
      std::string text = O.SideText(res.Parts);
      if (!text.empty()) {
        std::string name;
        int sfd = CreateTemp(O.SideName, name, error);
        if (sfd < 0) return fail(error);
        sideTmp = std::make_unique<TTempFileGuard>(name);
        std::size_t done = 0;
        // write may take fewer bytes than asked, so the loop continues from done; an interrupted
        // call is repeated.
        while (done < text.size()) {
          ssize_t n = ::write(sfd, text.data() + done, text.size() - done);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            // A write of 0 bytes sets no errno, so it is reported as a full disk. The code is
            // saved before close can change it.
            int e = n < 0 ? errno : ENOSPC;
            ::close(sfd);
            return fail("cannot write \"" + O.SideName + "\": " + Reason(e));
          }
          done += static_cast<std::size_t>(n);
        }
        if (::fsync(sfd) != 0) {
          int e = errno;
          ::close(sfd);
          return fail("cannot flush \"" + O.SideName + "\" to the disk: " + Reason(e));
        }
        ::close(sfd);
      }
    }

    if (::rename(tmpName.c_str(), OutName.c_str()) != 0)
      return fail("cannot rename the cut to \"" + OutName + "\": " + Reason(errno));
    tmp.Release();
    if (sideTmp) {
      // The cut has already replaced the target and stays there. The status is Failed all the
      // same, and sideTmp deletes the side file's temporary on return.
      if (::rename(sideTmp->FileName().c_str(), O.SideName.c_str()) != 0) {
        int e = errno;
        res.Status = TCutStatus::Failed;
        res.Error = "the cut \"" + OutName + "\" is complete, but its side file \"" + O.SideName +
                    "\" could not be put in place: " + Reason(e);
        return res;
      }
      sideTmp->Release();
      res.SideWritten = true;
    }
    SyncFolder(OutName);
    if (O.FileTime > 0) {
      SetFileTimes(OutName, O.FileTime, O.FileTime);
      if (res.SideWritten) SetFileTimes(O.SideName, O.FileTime, O.FileTime);
    }
    res.Status = TCutStatus::Done;
    return res;
  } catch (const std::exception& e) {
    // By now the locals of the try block are destroyed, so temporary files not yet released have
    // been deleted.
    return fail(e.what());
  }
}

}  // namespace kamvor
