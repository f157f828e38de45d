// libFuzzer target: a reply fed in two pieces, its body read as a signed
// version file and as a plain one, the download address split.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tools/UnitUpdateCore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace kamvor;
  if (Size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  const std::size_t cut = Data[0] % (all.size() + 1);
  THttpReply r(VersionFileCap);
  r.Feed(all.substr(0, cut));
  r.Feed(all.substr(cut));
  r.Finish();
  const std::string body = r.TakeBody();
  // A fixed public key of no known private key: the signature path runs to the check.
  (void)CheckVersionReply(body, {"11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="}, ProgramVersion);
  TVersionInfo info;
  (void)ParseVersionInfo(body, ProgramVersion, info);
  (void)SplitUpdateUrl(info.DownloadUrl);
  (void)VerifyPayload(body, info);
  return 0;
}
