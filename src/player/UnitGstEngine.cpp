/*
 * Plays a media file through a GStreamer playbin and keeps its newest video frame for the program
 * to fetch. BuildPipeline ends the video path in an appsink, whose callbacks run on GStreamer's
 * streaming threads and put copied frames into TFrameStore under a lock. Open waits for the first
 * frame or a failure; Prepare can start that work beforehand. State_ holds the last accepted
 * request, while end of stream and errors reach the engine only when Poll or Open reads the bus.
 */
#include "player/UnitGstEngine.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/missing-plugins.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "foundation/UnitException.h"

namespace kamvor {

// ---- TFrameStore ----

void TFrameStore::SetNotify(TNotify Notify) {
  // The lock guards against a Put on another thread. A Put that has already taken its copy may
  // still call the old callback after this returns.
  std::lock_guard<std::mutex> g(Lock_);
  Notify_ = std::move(Notify);
}

void TFrameStore::Put(QImage Frame, bool Preroll, TPixelAspect Aspect, TMediaTime Time) {
  TNotify notify;
  // Caps without a usable ratio mean square pixels.
  if (Aspect.Num <= 0 || Aspect.Den <= 0) Aspect = {};
  {
    std::lock_guard<std::mutex> g(Lock_);
    Frame_ = std::move(Frame);
    Aspect_ = Aspect;
    FrameTime_ = Time.count();
    notify = Notify_;
  }
  // A preroll frame is a still shown while pausing or opening, so it does not count as decoded;
  // Serial_ rises for both kinds and marks that the picture changed.
  if (!Preroll) ++Decoded_;
  ++Serial_;
  // Called on the thread that delivers the frame and outside the lock, so the callback may call
  // Latest without a deadlock.
  if (notify) notify();
}

// QImage shares its pixels by reference count, so this copy is cheap, and it stays intact when Put
// replaces the stored frame.
QImage TFrameStore::Latest() const {
  std::lock_guard<std::mutex> g(Lock_);
  return Frame_;
}

// Reads picture and ratio under one lock, so the two belong to the same frame.
QImage TFrameStore::Latest(TPixelAspect& Aspect) const {
  std::lock_guard<std::mutex> g(Lock_);
  Aspect = Aspect_;
  return Frame_;
}

// Aspect is the size to show, with the height kept: 720 x 576 with pixels of 16:15 becomes 768 x
// 576. Without a frame it returns false and leaves both sizes untouched.
bool TFrameStore::VideoSize(QSize& Native, QSize& Aspect) const {
  std::lock_guard<std::mutex> g(Lock_);
  if (Frame_.isNull()) return false;
  Native = Frame_.size();
  // The shown width itself: a product of width and ratio could overflow.
  const double w = std::clamp(static_cast<double>(Frame_.width()) * Aspect_.Num / Aspect_.Den, 1.0, 1048576.0);
  Aspect = QSize(static_cast<int>(std::lround(w)), Frame_.height());
  return true;
}

void TFrameStore::Clear() {
  std::lock_guard<std::mutex> g(Lock_);
  Frame_ = QImage();
  // A time of -1 means none. The pixel ratio and both counters are kept.
  FrameTime_ = -1;
}

// ---- TGstEngine ----

void TGstObjectUnref::operator()(GstElement* P) const noexcept { gst_object_unref(P); }

namespace {

// One owning handle per GStreamer/GLib type: every exit path releases it.
template <auto Free>
struct TFree {
  // unique_ptr does not call its deleter for null, so Free gets only real pointers.
  template <class T>
  void operator()(T* P) const noexcept {
    Free(P);
  }
};
template <class T>
using TGstObject = std::unique_ptr<T, TFree<gst_object_unref>>;
using TGstElement = TGstObject<GstElement>;
using TGstBus = TGstObject<GstBus>;
using TGstPad = TGstObject<GstPad>;
using TGstFactory = TGstObject<GstElementFactory>;
using TGstMessage = std::unique_ptr<GstMessage, TFree<gst_message_unref>>;
using TGstSample = std::unique_ptr<GstSample, TFree<gst_sample_unref>>;
using TGstCaps = std::unique_ptr<GstCaps, TFree<gst_caps_unref>>;
using TGError = std::unique_ptr<GError, TFree<g_error_free>>;
using TGChars = std::unique_ptr<gchar, TFree<g_free>>;

// The element, with its floating reference made ours (gst_element_factory_make
// hands out a floating one, which a bin or property would otherwise take).
TGstElement MakeElement(const char* Factory) {
  GstElement* e = gst_element_factory_make(Factory, nullptr);
  if (e) gst_object_ref_sink(e);
  return TGstElement(e);
}

// GStreamer counts time in nanoseconds.
TMediaTime FromGst(gint64 Ns) { return std::chrono::duration_cast<TMediaTime>(std::chrono::nanoseconds(Ns)); }
gint64 ToGst(TMediaTime T) { return std::chrono::nanoseconds(T).count(); }

// Once, and every caller waits for its end: GStreamer counts itself
// initialised before it has read its registry (its plugins' set-up needs
// that), so gst_is_initialized does not tell whether elements can be made.
void EnsureGst() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Carries bare pointers to the streaming thread, so the store and the engine must outlive the
// sink.
struct TSinkContext {
  TFrameStore* Frames;
  std::atomic<std::int64_t>* FrameLength;
};

GstFlowReturn TakeSample(GstAppSink* Sink, gpointer Data, bool Preroll) {
  auto* ctx = static_cast<TSinkContext*>(Data);
  const TGstSample owned(Preroll ? gst_app_sink_pull_preroll(Sink) : gst_app_sink_pull_sample(Sink));
  GstSample* sample = owned.get();
  // The pull gives null when the sink is stopping or at the end of the stream. That is no failure,
  // and neither is a sample that cannot be mapped: returning an error would stop the whole stream.
  if (!sample) return GST_FLOW_OK;
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoInfo info;
  if (caps && buffer && gst_video_info_from_caps(&info, caps)) {
    // 25 frames per second give 400000, in units of 10000000 per second. A stream of unknown or
    // variable rate reports 0, and the length stays at the 0 set by StartPreroll.
    if (GST_VIDEO_INFO_FPS_N(&info) > 0)
      ctx->FrameLength->store(static_cast<std::int64_t>(10000000.0 * GST_VIDEO_INFO_FPS_D(&info) /
                                                        GST_VIDEO_INFO_FPS_N(&info)));
    GstVideoFrame frame;
    if (gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
      // The buffer goes back to the pool: the picture is copied out.
      QImage view(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)), GST_VIDEO_INFO_WIDTH(&info),
                  GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), QImage::Format_RGB32);
      QImage copy = view.copy();
      gst_video_frame_unmap(&frame);
      // Stream time is what position queries report: the two can be compared.
      TMediaTime time{-1};
      const GstSegment* segment = gst_sample_get_segment(sample);
      if (segment && GST_BUFFER_PTS_IS_VALID(buffer)) {
        const guint64 t = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        if (t != GST_CLOCK_TIME_NONE) time = FromGst(static_cast<gint64>(t));
      }
      ctx->Frames->Put(std::move(copy), Preroll, {GST_VIDEO_INFO_PAR_N(&info), GST_VIDEO_INFO_PAR_D(&info)}, time);
    }
  }
  return GST_FLOW_OK;
}

GstFlowReturn OnPreroll(GstAppSink* Sink, gpointer Data) { return TakeSample(Sink, Data, true); }
GstFlowReturn OnSample(GstAppSink* Sink, gpointer Data) { return TakeSample(Sink, Data, false); }

// Stopped is READY, which keeps the pipeline usable for a new start; None falls to NULL, which
// releases everything.
GstState ToGst(TGraphState S) {
  switch (S) {
    case TGraphState::Running: return GST_STATE_PLAYING;
    case TGraphState::Paused: return GST_STATE_PAUSED;
    case TGraphState::Stopped: return GST_STATE_READY;
    default: return GST_STATE_NULL;
  }
}

}  // namespace

TGstEngine::TGstEngine(TFrameStore& Frames, std::string AudioSink) : Frames_(Frames), AudioSink_(std::move(AudioSink)) {
  EnsureGst();
  // An explicit argument wins, then a non-empty KAMVOR_AUDIO_SINK, then autoaudiosink.
  if (AudioSink_.empty()) {
    const char* env = std::getenv("KAMVOR_AUDIO_SINK");
    AudioSink_ = env && *env ? env : "autoaudiosink";
  }
}

// Deactivate brings the pipeline to NULL and so ends the streaming threads, which use Frames_ and
// FrameLength_, before the members go.
TGstEngine::~TGstEngine() { Deactivate(); }

// Only looks the factories up in the registry; no element is made.
bool TGstEngine::VideoPathAvailable() {
  EnsureGst();
  for (const char* name : {"playbin", "appsink", "videoconvert"})
    if (!TGstFactory(gst_element_factory_find(name))) return false;
  return true;
}

TGstEngine::TWarmUp::TWarmUp()
    : Thread_([] {
        // The plugins load under GStreamer's own lock: either thread may be first.
        EnsureGst();
        // Each element is released at once. What lasts is the loaded plugin, which BuildPipeline
        // then finds ready in memory.
        const char* env = std::getenv("KAMVOR_AUDIO_SINK");
        for (const char* name : {"playbin", "videoconvert", "capsfilter", "appsink", "scaletempo",
                                 env && *env ? env : "autoaudiosink"})
          MakeElement(name);
      }) {}

TGstEngine::TWarmUp::~TWarmUp() {
  // Destroying a thread that is still joinable would end the program.
  if (Thread_.joinable()) Thread_.join();
}

// Does nothing when a pipeline exists. Pipeline_ is set only as the last step, so an exception
// leaves no half-built pipeline and the local handles release their elements.
void TGstEngine::BuildPipeline() {
  if (Pipeline_) return;
  TGstElement playbin = MakeElement("playbin");
  if (!playbin) throw Exception("GStreamer playbin is not available");
  TGstElement bin(gst_bin_new("videoout"));
  // A new bin has a floating reference too; this makes it ours, as in MakeElement.
  gst_object_ref_sink(bin.get());
  const TGstElement convert = MakeElement("videoconvert");
  const TGstElement filter = MakeElement("capsfilter");
  const TGstElement sink = MakeElement("appsink");
  if (!convert || !filter || !sink) throw Exception("GStreamer video elements are not available");
  // On a little-endian machine BGRx has the byte order of QImage::Format_RGB32, so TakeSample can
  // wrap the plane without converting it.
  const TGstCaps caps(gst_caps_from_string("video/x-raw,format=BGRx"));
  g_object_set(filter.get(), "caps", caps.get(), nullptr);
  // Holds one frame and drops the older one, so a slow reader loses frames instead of delaying
  // playback. The sync property shows frames by the clock.
  g_object_set(sink.get(), "max-buffers", 1u, "drop", TRUE, "sync", TRUE, nullptr);
  // The bin takes references of its own; ours go with the handles.
  gst_bin_add_many(GST_BIN(bin.get()), convert.get(), filter.get(), sink.get(), nullptr);
  gst_element_link_many(convert.get(), filter.get(), sink.get(), nullptr);
  // A bin has no pads of its own: the ghost pad exposes the converter's input, where playbin
  // connects the video.
  const TGstPad pad(gst_element_get_static_pad(convert.get(), "sink"));
  gst_element_add_pad(bin.get(), gst_ghost_pad_new("sink", pad.get()));

  // The sink owns the context from here and frees it through the function passed with the
  // callbacks.
  auto* ctx = new TSinkContext{&Frames_, &FrameLength_};
  GstAppSinkCallbacks callbacks{};
  callbacks.new_preroll = OnPreroll;
  callbacks.new_sample = OnSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, ctx,
                             [](gpointer p) { delete static_cast<TSinkContext*>(p); });

  g_object_set(playbin.get(), "video-sink", bin.get(), nullptr);
  // If the element cannot be made, the property stays unset and playbin chooses an audio sink
  // itself.
  if (const TGstElement audio = MakeElement(AudioSink_.c_str())) {
    // A fakesink ignores the clock by default and would swallow the sound as fast as it is
    // decoded.
    if (AudioSink_ == "fakesink") g_object_set(audio.get(), "sync", TRUE, nullptr);
    g_object_set(playbin.get(), "audio-sink", audio.get(), nullptr);
  }
  // Other rates keep the voices' pitch.
  if (const TGstElement tempo = MakeElement("scaletempo"))
    g_object_set(playbin.get(), "audio-filter", tempo.get(), nullptr);
  // SetVolume may have been called before there was a pipeline.
  g_object_set(playbin.get(), "volume", Volume_, nullptr);
  Pipeline_.reset(playbin.release());
}

// The pipeline may already exist through Prepare while the engine is not yet active, hence two
// separate checks. An exception from BuildPipeline leaves the engine inactive.
void TGstEngine::Activate() {
  BuildPipeline();
  if (Activated_) return;
  Activated_ = true;
  State_ = TGraphState::Stopped;
}

void TGstEngine::Deactivate() {
  if (!Pipeline_) return;
  // GStreamer requires an element to be in NULL before its last reference goes. It also stops the
  // frames, so none can arrive after the Clear below.
  gst_element_set_state(Pipeline_.get(), GST_STATE_NULL);
  Pipeline_.reset();
  Activated_ = false;
  Prepared_.clear();
  State_ = TGraphState::None;
  Opened_ = false;
  Eos_ = false;
  Duration_ = TMediaTime::zero();
  Frames_.Clear();
}

// Open passes a Report and gets failures sorted into it; Poll passes null, and errors go to
// stderr.
void TGstEngine::Handle(GstMessage* Message, TOpenReport* Report) {
  switch (GST_MESSAGE_TYPE(Message)) {
    case GST_MESSAGE_EOS: Eos_ = true; break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gchar* debugText = nullptr;
      gst_message_parse_error(Message, &error, &debugText);
      const TGError err(error);
      const TGChars debug(debugText);
      // A codec failure means the file was read but not decoded, so SourceFound stays true; any
      // other error clears it.
      const bool codec = err && err->domain == GST_STREAM_ERROR &&
                         (err->code == GST_STREAM_ERROR_CODEC_NOT_FOUND || err->code == GST_STREAM_ERROR_DECODE);
      if (Report) {
        if (!codec) Report->SourceFound = false;
        else if (Report->CodecFailures == 0) Report->CodecFailures = 1;
        Report->Error = err ? err->message : "error";
      } else {
        std::fprintf(stderr, "kamvor-viewer: %s\n", err ? err->message : "playback error");
      }
      break;
    }
    case GST_MESSAGE_ELEMENT:
      if (Report && gst_is_missing_plugin_message(Message)) ++Report->CodecFailures;
      break;
    default: break;
  }
}

void TGstEngine::Poll() {
  // A prepared file's messages are the open's to read.
  if (!Pipeline_ || !Prepared_.empty()) return;
  // gst_bus_pop does not wait, so this empties the bus and returns.
  const TGstBus bus(gst_element_get_bus(Pipeline_.get()));
  while (const TGstMessage m{gst_bus_pop(bus.get())}) Handle(m.get(), nullptr);
}

namespace {

// Gives Prepare and Open the same form of a name to compare: clip.mp4 in /video becomes
// /video/clip.mp4. If the lookup fails, the name comes back unchanged.
std::string AbsoluteName(const std::string& FileName) {
  std::error_code ec;
  const std::string abs = std::filesystem::absolute(FileName, ec).string();
  return ec ? FileName : abs;
}

}  // namespace

// Resets everything that belongs to the previous file and starts loading the new one. True means
// only that loading has begun: the outcome arrives on the bus, where Open waits for it. Needs an
// existing pipeline.
bool TGstEngine::StartPreroll(const std::string& FileName, std::string& Error) {
  gst_element_set_state(Pipeline_.get(), GST_STATE_NULL);
  Opened_ = false;
  Eos_ = false;
  Duration_ = TMediaTime::zero();
  // The fresh pipeline runs at normal speed. Rate_ keeps the wanted rate, which takes effect with
  // the next seek from SetPositions or SetRate.
  PipelineRate_ = 1;
  FrameLength_ = 0;
  Frames_.Clear();
  Prepared_.clear();
  const TGstBus bus(gst_element_get_bus(Pipeline_.get()));
  // Switching flushing on discards messages left by the previous file, which Open could take for
  // its own. It must be switched off again, or the bus would drop the new ones as well.
  gst_bus_set_flushing(bus.get(), TRUE);
  gst_bus_set_flushing(bus.get(), FALSE);
  GError* error = nullptr;
  const TGChars uri(gst_filename_to_uri(AbsoluteName(FileName).c_str(), &error));
  const TGError err(error);
  if (!uri) {
    Error = err ? err->message : "no URI";
    return false;
  }
  g_object_set(Pipeline_.get(), "uri", uri.get(), nullptr);
  gst_element_set_state(Pipeline_.get(), GST_STATE_PAUSED);
  return true;
}

// Works only before Activate, so it cannot disturb a file in use.
void TGstEngine::Prepare(const std::string& FileName) {
  if (Activated_) return;
  try {
    BuildPipeline();
  } catch (const std::exception&) {
    return;  // Activate reports it
  }
  std::string error;
  // Set after StartPreroll, which clears it. While it is set, Poll leaves the bus alone.
  if (StartPreroll(FileName, error)) Prepared_ = AbsoluteName(FileName);
}

// Blocks the caller until the file has prerolled or failed. Error can be filled although
// SourceFound is true: with a codec failure the file still counts as opened, and CodecFailures
// tells of it.
TOpenReport TGstEngine::Open(const std::string& FileName) {
  TOpenReport r;
  Activate();
  // A preroll started by Prepare for this file has only to be waited for.
  const bool prepared = !Prepared_.empty() && Prepared_ == AbsoluteName(FileName);
  Prepared_.clear();
  if (!prepared && !StartPreroll(FileName, r.Error)) {
    State_ = TGraphState::Stopped;
    return r;
  }
  r.SourceFound = true;
  const TGstBus bus(gst_element_get_bus(Pipeline_.get()));
  // Preroll: wait for the first frame or the first failure, up to 5 s.
  const gint64 deadline = g_get_monotonic_time() + 5 * G_TIME_SPAN_SECOND;
  bool done = false;
  while (!done) {
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) {
      if (r.Error.empty()) r.Error = "timeout";
      r.SourceFound = false;
      break;
    }
    // The time left is in microseconds and the wait takes nanoseconds. A null message means time
    // ran out, and the next turn of the loop ends with the timeout.
    const TGstMessage m(gst_bus_timed_pop(bus.get(), left * GST_USECOND));
    if (!m) continue;
    const auto type = GST_MESSAGE_TYPE(m.get());
    Handle(m.get(), &r);
    if (type == GST_MESSAGE_ERROR) done = true;
    // Bins inside the pipeline can report too; only the message from the pipeline itself says that
    // all its sinks are ready.
    if (type == GST_MESSAGE_ASYNC_DONE && GST_MESSAGE_SRC(m.get()) == GST_OBJECT(Pipeline_.get())) done = true;
    if (type == GST_MESSAGE_EOS) done = true;
  }
  if (!r.SourceFound) {
    gst_element_set_state(Pipeline_.get(), GST_STATE_READY);
    State_ = TGraphState::Stopped;
    return r;
  }
  Opened_ = true;
  State_ = TGraphState::Paused;
  gint64 d = 0;
  // Some files give no duration this early; GetDuration then asks again.
  if (gst_element_query_duration(Pipeline_.get(), GST_FORMAT_TIME, &d) && d > 0) Duration_ = FromGst(d);
  return r;
}

TGraphState TGstEngine::State() const { return Active() ? State_ : TGraphState::None; }

void TGstEngine::SetState(TGraphState S) {
  if (!Active()) return;
  // A file that did not open stays in READY: PAUSED would fail again.
  if (!Opened_ && (S == TGraphState::Paused || S == TGraphState::Running)) S = TGraphState::Stopped;
  // A change that is still under way counts as accepted, so State_ can run ahead of the pipeline;
  // WaitSettled waits for it. On failure State_ keeps its old value and Poll reports the error.
  if (gst_element_set_state(Pipeline_.get(), ToGst(S)) == GST_STATE_CHANGE_FAILURE) {
    Poll();
    return;
  }
  State_ = S;
}

void TGstEngine::Run() { SetState(TGraphState::Running); }
void TGstEngine::Pause() { SetState(TGraphState::Paused); }
void TGstEngine::Stop() {
  if (!Pipeline_) return;
  if (State_ == TGraphState::Paused || State_ == TGraphState::Running) SetState(TGraphState::Stopped);
}

bool TGstEngine::GetCurrentPosition(TMediaTime& Current) {
  // Comes before the checks so that Eos_ is up to date even when no position can be given.
  Poll();
  if (!Pipeline_ || !Opened_) return false;
  if (State_ != TGraphState::Paused && State_ != TGraphState::Running) return false;
  gint64 p = 0;
  if (!gst_element_query_position(Pipeline_.get(), GST_FORMAT_TIME, &p) || p < 0) return false;
  Current = FromGst(p);
  return true;
}

TMediaTime TGstEngine::GetDuration() {
  if (!Pipeline_ || !Opened_) return TMediaTime::zero();
  // Asks until a positive length is known, then keeps it until the next file.
  if (Duration_ <= TMediaTime::zero()) {
    gint64 d = 0;
    if (gst_element_query_duration(Pipeline_.get(), GST_FORMAT_TIME, &d) && d > 0) Duration_ = FromGst(d);
  }
  return Duration_;
}

void TGstEngine::SetPositions(TMediaTime Target) {
  if (!Pipeline_ || !Opened_) return;
  // The seek leaves the end of the stream, so an earlier end no longer holds.
  Eos_ = false;
  // From READY the pipeline has no position to seek: preroll first.
  if (State_ == TGraphState::Stopped) SetState(TGraphState::Paused);
  // A seek sent while a preroll is under way (a Run or Pause from READY) is
  // lost to it and the picture stays at 0: let the preroll finish first.
  gst_element_get_state(Pipeline_.get(), nullptr, nullptr, 5 * GST_SECOND);
  PipelineRate_ = Rate_;
  // Lands on the key frame at or before Target, which is quick but not exact: with key frames
  // every 2 s, a target of 5 s shows 4 s. The seek also carries Rate_, so a rate set earlier takes
  // effect here.
  gst_element_seek(Pipeline_.get(), Rate_, GST_FORMAT_TIME,
                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE),
                   GST_SEEK_TYPE_SET, ToGst(Target), GST_SEEK_TYPE_NONE, -1);
}

// Zero and negative rates are ignored. Without an open file the rate is only remembered.
void TGstEngine::SetRate(double Rate) {
  if (Rate <= 0) return;
  Rate_ = Rate;
  // A flushing seek decodes from the key frame again: only for a new rate.
  if (!Pipeline_ || !Opened_ || Rate_ == PipelineRate_) return;
  gint64 p = 0;
  // Returning before PipelineRate_ changes lets a later call with the same rate try again.
  if (!gst_element_query_position(Pipeline_.get(), GST_FORMAT_TIME, &p)) return;
  PipelineRate_ = Rate_;
  // Seeks to the current position, exact unlike in SetPositions: snapping to a key frame would
  // make the picture jump back at each change of rate.
  gst_element_seek(Pipeline_.get(), Rate_, GST_FORMAT_TIME,
                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SEEK_TYPE_SET, p,
                   GST_SEEK_TYPE_NONE, -1);
}

void TGstEngine::SetVolume(int Volume) {
  // Maps 0 to 10000 onto 0.0 to 1.0: 5000 gives 0.5 and 12000 is held at 1.0. The value is kept
  // for a pipeline built later.
  Volume_ = std::clamp(Volume, 0, 10000) / 10000.0;
  if (Pipeline_) g_object_set(Pipeline_.get(), "volume", Volume_, nullptr);
}

void TGstEngine::FrameStep() {
  if (!Pipeline_ || !Opened_ || State_ != TGraphState::Paused) return;
  // Steps one buffer forward at normal rate, flushing the frame the sink still holds.
  gst_element_send_event(Pipeline_.get(), gst_event_new_step(GST_FORMAT_BUFFERS, 1, 1.0, TRUE, FALSE));
}

TMediaTime TGstEngine::EndTolerance() const {
  // One frame's length, 400000 at 25 frames per second, as TakeSample stored it from the streaming
  // thread.
  const TMediaTime f{FrameLength_.load()};
  return f > TMediaTime::zero() ? f : std::chrono::milliseconds(100);  // the frame rate unknown
}

bool TGstEngine::WaitSettled(int TimeoutMs) {
  if (!Pipeline_) return false;
  const GstStateChangeReturn r =
      gst_element_get_state(Pipeline_.get(), nullptr, nullptr, static_cast<GstClockTime>(TimeoutMs) * GST_MSECOND);
  Poll();
  // A timeout leaves the change still under way and gives false, as a failure does. A live source
  // does not preroll, so that result counts as settled.
  return r == GST_STATE_CHANGE_SUCCESS || r == GST_STATE_CHANGE_NO_PREROLL;
}

}  // namespace kamvor
