// A media engine with a virtual clock and a call log, for the playback logic.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "player/UnitPlayback.h"

namespace kamvor::test {

// Time stands still unless a test writes Current or the player opens or seeks: Run, Pause and Stop
// change only State_. Log keeps activate, deactivate, open, run, pause, seek and step in call
// order. Stop, WaitSettled and the rate and volume setters leave no entry, so a test must look at
// State_, Settles or Rate_ instead.
class TFakeMediaEngine : public TMediaEngine {
 public:
  std::map<std::string, std::int64_t> Files;  // name -> duration (100 ns); missing: no demuxer
  std::map<std::string, int> CodecFailures;
  std::vector<std::string> Log;
  bool Active_ = false;
  TGraphState State_ = TGraphState::None;
  std::string Open_;
  TMediaTime Current{0};
  bool QueryFails = false;
  bool Eos = false;
  double Rate_ = 1;
  bool Compensate = false;
  TMediaTime Tolerance{333333};
  int Settles = 0;
  TMediaTime KeyInterval{0};  // seeks land on a multiple of it (0: exactly)

  bool Active() const override { return Active_; }
  void Activate() override {
    Log.push_back("activate");
    Active_ = true;
    State_ = TGraphState::Stopped;
  }
  void Deactivate() override {
    Log.push_back("deactivate");
    Active_ = false;
    State_ = TGraphState::None;
    Open_.clear();
  }
  TOpenReport Open(const std::string& FileName) override {
    Log.push_back("open " + FileName);
    TOpenReport r;
    // Position and end flag are reset before the lookup, so a failed open also starts from zero.
    Current = TMediaTime::zero();
    Eos = false;
    auto it = Files.find(FileName);
    r.SourceFound = it != Files.end();
    // An empty Open_ marks the missing source: HasSeeking and GetCurrentPosition then give false
    // and GetDuration gives 0, though State_ still becomes Stopped.
    Open_ = r.SourceFound ? FileName : "";
    if (auto c = CodecFailures.find(FileName); c != CodecFailures.end()) r.CodecFailures = c->second;
    State_ = TGraphState::Stopped;
    return r;
  }
  bool HasSeeking() const override { return !Open_.empty(); }
  TGraphState State() const override { return State_; }
  void Run() override {
    Log.push_back("run");
    State_ = TGraphState::Running;
  }
  void Pause() override {
    Log.push_back("pause");
    State_ = TGraphState::Paused;
  }
  void Stop() override {
    // A deactivated engine stays at None, since Stop must not make it look as if a graph existed.
    if (State_ != TGraphState::None) State_ = TGraphState::Stopped;
  }
  bool GetCurrentPosition(TMediaTime& C) override {
    if (QueryFails || Open_.empty()) return false;
    C = Current;
    return true;
  }
  TMediaTime GetDuration() override { return TMediaTime{Open_.empty() ? 0 : Files[Open_]}; }
  void SetPositions(TMediaTime Target) override {
    Log.push_back("seek " + std::to_string(Target.count()));
    // The integer division rounds down to a key frame: with KeyInterval 10000000, a seek to
    // 25000000 gives 2 * 10000000 = 20000000. The log keeps the target asked for, not this landing
    // place.
    Current = KeyInterval > TMediaTime::zero() ? Target / KeyInterval * KeyInterval : Target;
    Eos = false;
  }
  bool WaitSettled(int) override {
    ++Settles;
    return true;
  }
  double Rate() const override { return Rate_; }
  void SetRate(double R) override { Rate_ = R; }
  void SetVolume(int) override {}
  void FrameStep() override { Log.push_back("step"); }
  bool EosSeen() const override { return Eos; }
  bool RateCompensation() const override { return Compensate; }
  TMediaTime EndTolerance() const override { return Tolerance; }
};

}  // namespace kamvor::test
