// An open directory stream owned by a handle: closed on every way out.
#pragma once

#include <dirent.h>

#include <memory>
#include <string>

namespace kamvor {

struct TDirCloser {
  void operator()(DIR* D) const noexcept { ::closedir(D); }
};
using TDirHandle = std::unique_ptr<DIR, TDirCloser>;

// opendir; empty (errno set) when the folder cannot be opened.
inline TDirHandle OpenDir(const std::string& Path) { return TDirHandle(::opendir(Path.c_str())); }

}  // namespace kamvor
