// File reads and writes: whole reads bounded and refusing what is not a
// regular file, writes through a temporary file renamed into place.
#include "UnitUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "UnitException.h"
#include "UnitPrefault.h"

namespace kamvor {

namespace fs = std::filesystem;

namespace {

// Sanitises only the last path component: ':' and the like are legal in Linux
// folder names (network mounts), but names the program composes must suit FAT cards.
void SanitizeLastComponent(std::string& Path) {
  std::size_t p = Path.rfind('/');
  std::string name = p == std::string::npos ? Path : Path.substr(p + 1);
  SanitizeFileName(name);
  Path = (p == std::string::npos ? std::string() : Path.substr(0, p + 1)) + name;
}

std::string ErrnoText(int err) { return std::strerror(err); }

struct TFd {
  int Fd = -1;
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
};

}  // namespace

std::string ReadFileText(const std::string& FileName, std::uint64_t MaxBytes) {
  try {
    // Without O_NONBLOCK a FIFO would block in open() until a writer came.
    int fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT || err == ENOTDIR || FileName.empty()) return {};
      throw EFOpenError("Cannot open file \"" + FileName + "\". " + ErrnoText(err));
    }
    TFd guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw EReadError("Cannot read file \"" + FileName + "\". " + ErrnoText(errno));
    if (S_ISDIR(st.st_mode)) throw EFOpenError("Cannot open file \"" + FileName + "\". " + ErrnoText(EISDIR));
    // A FIFO or a device has no end to read to.
    if (!S_ISREG(st.st_mode)) throw EFOpenError("Cannot open file \"" + FileName + "\". Not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) > MaxBytes)
      throw EReadError("File \"" + FileName + "\" is too large (" + std::to_string(st.st_size) + " bytes)");
    std::string text;
    {
      // A first touch costs a page fault per 4 KiB, a large share of reading a
      // big log: the buffer's pages are mapped on threads of their own while it
      // is cleared (after that every page is there).
      const std::size_t size = static_cast<std::size_t>(st.st_size);
      constexpr std::size_t kStretches = 4;
      text.reserve(size);
      TPagePrefault stretches[kStretches];
      if (size >= kStretches * TPagePrefault::MinSize)
        for (std::size_t i = 1; i < kStretches; ++i) stretches[i].Start(text.data() + size / kStretches * i, size / kStretches);
      text.resize(size);
    }
    std::size_t got = 0;
    for (;;) {
      if (got == text.size()) {
        if (text.size() >= MaxBytes) {
          // The file grew past the limit while being read; see if anything is left.
          char probe;
          ssize_t more = ::read(fd, &probe, 1);
          if (more == 0) break;
          throw EReadError("File \"" + FileName + "\" is too large");
        }
        // The usual end: the file holds what fstat said. Growing first would fill
        // and copy a buffer twice the file's size only to read nothing into it.
        char probe;
        ssize_t more = ::read(fd, &probe, 1);
        if (more < 0 && errno == EINTR) continue;
        if (more < 0) throw EReadError("Cannot read file \"" + FileName + "\". " + ErrnoText(errno));
        if (more == 0) break;
        text.resize(std::min<std::uint64_t>(std::max<std::size_t>(text.size() * 2, 4096), MaxBytes));
        text[got++] = probe;
        continue;
      }
      ssize_t r = ::read(fd, text.data() + got, text.size() - got);
      if (r < 0) {
        if (errno == EINTR) continue;
        throw EReadError("Cannot read file \"" + FileName + "\". " + ErrnoText(errno));
      }
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    text.resize(got);
    return text;
  } catch (...) {
    ReportCaughtException();
    return {};
  }
}

void WriteFileText(std::string& FileName, std::string_view Data) {
  SanitizeLastComponent(FileName);
  WriteFileTextExact(FileName, Data);
}

std::string WriteTempBeside(const std::string& FileName, std::string_view Data, int Mode) {
  const std::string dir(ExtractFileDir(FileName));
  const std::string name(ExtractFileName(FileName));
  if (name.empty()) throw EFCreateError("Cannot create file \"" + FileName + "\". No file name");

  struct stat old {};
  const bool hadOld = ::stat(FileName.c_str(), &old) == 0;
  if (hadOld && S_ISDIR(old.st_mode))
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + ErrnoText(EISDIR));

  static std::atomic<unsigned> serial{0};
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // The temporary name must fit a file name's 255 bytes where the target's does:
    // its visible part is shortened.
    const std::string suffix = ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const std::size_t room = 255 - 1 - suffix.size();
    temp = (FileName.find('/') == std::string::npos ? std::string() : dir + "/") + "." + name.substr(0, room) + suffix;
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) throw EFCreateError("Cannot create file \"" + FileName + "\". " + ErrnoText(errno));

  auto fail = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw EWriteError(what + " \"" + FileName + "\". " + ErrnoText(err));
  };
  std::size_t done = 0;
  while (done < Data.size()) {
    ssize_t w = ::write(fd, Data.data() + done, Data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      fail("Cannot write file", errno);
    }
    done += static_cast<std::size_t>(w);
  }
  if (Mode >= 0) {
    if (::fchmod(fd, static_cast<mode_t>(Mode) & 07777) != 0) fail("Cannot write file", errno);
  } else if (hadOld) {
    (void)::fchmod(fd, old.st_mode & 07777);
  }
  if (::fsync(fd) != 0) fail("Cannot write file", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EWriteError("Cannot write file \"" + FileName + "\". " + ErrnoText(err));
  }
  return temp;
}

void WriteFileTextExact(const std::string& FileName, std::string_view Data) {
  const std::string dir(ExtractFileDir(FileName));
  const std::string temp = WriteTempBeside(FileName, Data);
  if (::rename(temp.c_str(), FileName.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EFCreateError("Cannot create file \"" + FileName + "\". " + ErrnoText(err));
  }
  // The rename lives in the folder: sync it too. A folder that cannot be opened
  // or synced (some file systems refuse) still has the file in place.
  const std::string folder = FileName.find('/') == std::string::npos ? "." : dir.empty() ? "/" : dir;
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    const int rc = ::fsync(dirFd);
    const int err = errno;
    ::close(dirFd);
    if (rc != 0 && err == EIO) throw EWriteError("Cannot write file \"" + FileName + "\". " + ErrnoText(err));
  }
}

bool DirectoryExists(const std::string& Path) {
  struct stat st {};
  return !Path.empty() && ::stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileExists(const std::string& FileName) {
  struct stat st {};
  return !FileName.empty() && ::stat(FileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ForceDirs(std::string Path) {
  if (!Path.empty() && Path.back() == '/' && Path.size() > 1) Path.pop_back();
  SanitizeLastComponent(Path);
  if (Path.empty() || DirectoryExists(Path)) return true;
  std::error_code ec;
  fs::create_directories(fs::path(Path), ec);
  if (DirectoryExists(Path)) return true;
  // Reported like every caught failure; the caller gets the neutral False.
  try {
    throw EFCreateError("Cannot create folder \"" + Path + "\". " + (ec ? ec.message() : "Not a folder"));
  } catch (...) {
    ReportCaughtException();
  }
  return false;
}

std::int64_t FileSize64(std::string FileName) {
  SanitizeLastComponent(FileName);
  struct stat st {};
  if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

}  // namespace kamvor
