// The start-up warm-up of GStreamer, in a process of its own: GStreamer starts
// once per process, and this test needs it to start from an empty registry,
// as on a first start, when building the registry takes a good part of a
// second.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TestClips.h"
#include "player/UnitGstEngine.h"

namespace kamvor {
namespace {

TEST(GstWarmUp, AFileOpensWhileTheWarmUpStillBuildsTheRegistry) {
  const std::string clip = test::ClipDir() + "/FILE0001.MOV";
  ASSERT_TRUE(test::MakeClip(clip, 3));
  const std::filesystem::path dir = std::filesystem::path(KAMVOR_BINARY_DIR) / "test-gst-warmup";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ::setenv("GST_REGISTRY", (dir / "registry.bin").c_str(), 1);
  const TGstEngine::TWarmUp warmUp;
  // The program goes on building its application meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(TGstEngine::VideoPathAvailable());
  TFrameStore frames;
  TGstEngine engine(frames, "fakesink");
  const TOpenReport r = engine.Open(clip);
  EXPECT_TRUE(r.SourceFound) << r.Error;
  EXPECT_EQ(r.CodecFailures, 0) << r.Error;
  EXPECT_GT(frames.Serial(), 0u) << "no first picture";
}

}  // namespace
}  // namespace kamvor
