// The media engine over GStreamer: a playbin whose video goes through
// videoconvert into an appsink; each decoded frame (preroll included, so paused
// seeks and frame steps show theirs) lands in a frame store that the video
// widget paints from. The bus is drained on the caller's thread inside the
// engine's calls, so playback stays driven by the window's tick.
#pragma once

#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "player/UnitPlayback.h"

typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

namespace kamvor {

struct TGstObjectUnref {
  void operator()(GstElement* P) const noexcept;
};

// The pixel aspect ratio of a frame (Num:Den, 64:45 for a wide PAL picture).
struct TPixelAspect {
  int Num = 1, Den = 1;
};

// The latest frame with its pixel aspect, written by the streaming thread,
// read by the painter.
class TFrameStore {
 public:
  using TNotify = std::function<void()>;
  // Called on the streaming thread after each new frame; must not block.
  void SetNotify(TNotify Notify);
  // Time: the frame's stream time, -1 when unknown.
  void Put(QImage Frame, bool Preroll, TPixelAspect Aspect = {}, TMediaTime Time = TMediaTime{-1});
  QImage Latest() const;
  QImage Latest(TPixelAspect& Aspect) const;
  // The decoded size and the size shown (the width times the pixel aspect);
  // false without a frame.
  bool VideoSize(QSize& Native, QSize& Aspect) const;
  void Clear();
  std::uint64_t FramesDecoded() const { return Decoded_.load(); }
  std::uint64_t Serial() const { return Serial_.load(); }
  // The stream time of the latest frame, -1 when unknown.
  TMediaTime FrameTime() const { return TMediaTime{FrameTime_.load()}; }

 private:
  mutable std::mutex Lock_;
  QImage Frame_;
  TPixelAspect Aspect_;
  TNotify Notify_;
  std::atomic<std::uint64_t> Decoded_{0};
  std::atomic<std::uint64_t> Serial_{0};
  std::atomic<std::int64_t> FrameTime_{-1};
};

class TGstEngine : public TMediaEngine {
 public:
  // AudioSink: a factory name ("fakesink" in tests); empty takes
  // KAMVOR_AUDIO_SINK from the environment, else autoaudiosink.
  explicit TGstEngine(TFrameStore& Frames, std::string AudioSink = {});
  ~TGstEngine() override;
  TGstEngine(const TGstEngine&) = delete;
  TGstEngine& operator=(const TGstEngine&) = delete;

  bool Active() const override { return Pipeline_ && Activated_; }
  void Activate() override;
  void Deactivate() override;
  TOpenReport Open(const std::string& FileName) override;
  bool HasSeeking() const override { return Opened_; }
  TGraphState State() const override;
  void Run() override;
  void Pause() override;
  void Stop() override;
  bool GetCurrentPosition(TMediaTime& Current) override;
  TMediaTime GetDuration() override;
  void SetPositions(TMediaTime Target) override;
  double Rate() const override { return Rate_; }
  void SetRate(double Rate) override;
  void SetVolume(int Volume) override;
  void FrameStep() override;
  bool EosSeen() const override { return Eos_; }
  // GStreamer reports media time at every rate.
  bool RateCompensation() const override { return false; }
  TMediaTime EndTolerance() const override;

  // Starts opening FileName ahead (its preroll runs on GStreamer's threads
  // while the caller goes on); an Open of the same file then only waits for
  // it. The engine stays inactive until then. Does nothing once active.
  void Prepare(const std::string& FileName);
  // Drains the bus.
  void Poll();
  bool WaitSettled(int TimeoutMs) override;
  // The preferred video path can be built (the renderer probe).
  static bool VideoPathAvailable();

  // Initialises GStreamer and loads the plugins of the engine's own elements
  // on a thread of its own, while the program builds its application and
  // window; the first Prepare or Open then finds them ready. Joined when the
  // warm-up goes.
  class TWarmUp {
   public:
    TWarmUp();
    ~TWarmUp();
    TWarmUp(const TWarmUp&) = delete;
    TWarmUp& operator=(const TWarmUp&) = delete;

   private:
    std::thread Thread_;
  };

 private:
  void BuildPipeline();
  bool StartPreroll(const std::string& FileName, std::string& Error);
  void Handle(GstMessage* Message, TOpenReport* Report);
  void SetState(TGraphState S);

  TFrameStore& Frames_;
  std::string AudioSink_;
  std::unique_ptr<GstElement, TGstObjectUnref> Pipeline_;
  bool Activated_ = false;
  std::string Prepared_;  // the file whose preroll Prepare started
  TGraphState State_ = TGraphState::None;
  bool Opened_ = false;
  bool Eos_ = false;
  double Rate_ = 1;
  double PipelineRate_ = 1;  // the rate of the last seek since the open
  double Volume_ = 1;
  TMediaTime Duration_{0};  // cached per file
  std::atomic<std::int64_t> FrameLength_{0};  // TMediaTime ticks, from the caps
};

}  // namespace kamvor
