// kamvor-cli update: checks a signed version file (and its payload) as the
// program's update check does.
#include <cstdio>

#include "cli/CliCommands.h"
#include "foundation/UnitUtils.h"
#include "tools/UnitUpdateCore.h"

namespace kamvor::cli {

const char kUpdateUsage[] =
    "  kamvor-cli update verify --key BASE64 [--key BASE64] FILE [PAYLOAD]\n"
    "      checks FILE's signature (and PAYLOAD's size and SHA-256); prints the signed fields\n";

// The return value becomes the process's exit code: 2 for a malformed command line, which makes
// main print the usage text, 1 through Fail for a file that does not pass, 0 when every check
// held.
int RunUpdate(const TArgs& Args) {
  if (Args.empty() || Args[0] != "verify") return 2;
  std::vector<std::string> keys, files;
  for (std::size_t i = 1; i < Args.size(); ++i) {
    if (Args[i] == "--key") {
      if (++i >= Args.size()) return 2;
      // One --key value may carry several keys; they join the same list as those of repeated
      // options.
      for (std::string& k : SplitKeyList(Args[i])) keys.push_back(std::move(k));
    } else {
      files.push_back(Args[i]);
    }
  }
  if (keys.empty() || files.empty() || files.size() > 2) return 2;
  if (!FileExists(files[0])) return Fail("\"" + files[0] + "\" does not exist");
  const std::string text = ReadFileText(files[0], VersionFileCap);
  if (text.empty()) return Fail("\"" + files[0] + "\" is empty or larger than 64 KiB");
  const TManifest m = VerifyManifest(text, keys);
  if (!m.Ok()) return Fail("\"" + files[0] + "\": " + m.Error);
  // The fields are parsed from m.Signed, which VerifyManifest returned, not from text, so nothing
  // that lies outside it is printed or used to check the payload.
  const TVersionInfo v = ReadVersionFile(m.Signed);
  if (files.size() == 2) {
    if (!FileExists(files[1])) return Fail("\"" + files[1] + "\" does not exist");
    // The size is tested first because the whole payload is read into memory as one string below.
    if (FileSize64(files[1]) > ProgramSizeCap) return Fail("\"" + files[1] + "\": larger than 256 MiB");
    const std::string why = VerifyPayload(ReadFileText(files[1]), v);
    if (!why.empty()) return Fail("\"" + files[1] + "\": " + why);
  }
  std::printf("version=%s\nversiontext=%s\ndownloadurl=%s\ndownloadweb=%s\nsize=%lld\nsha256=%s\n", v.Version.c_str(),
              v.VersionText.c_str(), v.DownloadUrl.c_str(), v.DownloadWeb.c_str(), static_cast<long long>(v.Size),
              v.Sha256.c_str());
  if (files.size() == 2) std::printf("payload=verified\n");
  return 0;
}

}  // namespace kamvor::cli
