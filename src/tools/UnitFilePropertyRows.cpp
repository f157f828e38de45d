/*
 * Builds the caption and value rows for one recording or group and joins them into tab-separated
 * text. AddItem writes the head rows, then calls AddPartRows once for a single recording, or for
 * the summary and then each part of a group. Rows go through AddRow, which puts the current Indent
 * before the translated caption. Indent is thus shared state: whoever changes it for a block has
 * to put it back before the next one. Units and time shift are read once at construction, so the
 * rows of one object agree.
 */
#include "tools/UnitFilePropertyRows.h"

#include <cmath>

#include "foundation/UnitTranslate.h"
#include "foundation/UnitUtils.h"

namespace kamvor {

namespace {

constexpr double kMsPerDay = 86400000.0;
constexpr Extended kMile = 1.609344L;

// Rounds instead of cutting, because a time held as a fraction of a day can fall just short: 10 s
// may come out as 9999.9999 ms and still gives 10000.
std::int64_t SpanMs(TDateTime Started, TDateTime Finished) {
  return std::llround((Finished - Started) * kMsPerDay);
}

}  // namespace

TPropertyRows::TPropertyRows(const TTrackTextFormat& F)
    : Format(F), British(BritishUnits.load()), TimeShift(DisplayTimeShift.load()) {}

std::string TPropertyRows::SpanText(TDateTime Started, TDateTime Finished) {
  const std::int64_t ms = SpanMs(Started, Finished);
  return ms < 0 ? std::string() : MsToDurationStr(true, ms);
}

void TPropertyRows::AddRow(const std::string& CaptionKey, const std::string& Value) {
  Rows.push_back({Indent + Translate(CaptionKey), Value});
}

// The caller's Indent is kept as the base and four blanks are added inside a block, so under "[2]
// " the inner rows start with "[2]     " and still show their part.
void TPropertyRows::AddPartRows(const TFileItemSubitem& Part) {
  const std::string base = Indent;
  const std::string inner = base + "    ";
  const auto when = [&](TDateTime T) { return Format.DateTimeText ? Format.DateTimeText(T + TimeShift) : std::string(); };
  // Started, Finished (each when known) and their span (when both are).
  const auto times = [&](TDateTime S, TDateTime F, bool WithSpan) {
    if (S > 0) AddRow("Started", when(S));
    if (F > 0) AddRow("Finished", when(F));
    if (WithSpan && S > 0 && F > 0 && SpanMs(S, F) >= 0) AddRow("Duration", SpanText(S, F));
  };

  const TFileItemVideo& v = Part.Video;
  AddRow("Video", v.StartPos == 0 && v.EndPos == 0
                      ? std::string()
                      : FloatToStrDot(6, true, v.StartPos) + " - " + FloatToStrDot(6, true, v.EndPos));
  Indent = inner;
  AddRow("File", v.FileName);
  AddRow("PictureSize", std::to_string(v.Width) + "x" + std::to_string(v.Height));
  // A negative size means unknown. Mb counts 1048576 bytes, so 1572864 bytes are 1.5 Mb.
  AddRow("Size", v.Size < 0 ? std::string("?")
                            : std::to_string(v.Size) + " " + Translate("byte") + "   (" +
                                  FloatToStrDot(1, true, static_cast<Extended>(v.Size) / 1048576.0L) + " " +
                                  Translate("Mb") + ")");
  if (v.Locked != 0) AddRow("Locked", Translate(v.Locked == 1 ? "Locked_true" : "Locked_partial"));
  // The file times' span, when the play length is unknown or far from it.
  const bool spanRow = v.Started > 0 && v.Finished > 0 &&
                       (v.Duration <= 0 || std::llabs(v.Duration - SpanMs(v.Started, v.Finished)) > 10000);
  // With a play length of 60000 ms, a span of 65000 adds no Duration row, while 75000 differs by
  // more than 10000 and adds one.
  times(v.Started, v.Finished, spanRow);
  AddRow("PlayLength", v.Duration > 0 ? (v.DurationKind == TDurationKind::Exact ? "" : "~") + MsToTimeStr(v.Duration)
                                      : std::string("?"));
  Indent = base;

  const TFileItemMeta& m = Part.Meta;
  if (!m.FileName.empty()) {
    AddRow("MetaInfo", "");
    Indent = inner;
    AddRow("File", m.FileName);
    AddRow("GPS " + Translate("points"), std::to_string(m.GpsPoints));
    AddRow("G-Sensor " + Translate("points"), std::to_string(m.GsensorPoints));
    if (m.HasTrack) {
      if (British) {
        AddRow("Property_Track_Length", FloatToStrDot(3, true, m.TrackLength / 1000 / kMile) + " " + Translate("Miles"));
        AddRow("AvgSpeed", FloatToStrDot(1, true, m.AvgSpeed / kMile) + " " + Translate("MilesPerH"));
      } else {
        // nearbyint does the rounding, by default to the even neighbour at a half, so 2.5 m shows
        // 2; llround then only converts to an integer.
        AddRow("Property_Track_Length",
               std::to_string(std::llround(std::nearbyint(m.TrackLength))) + " " + Translate("Meters"));
        AddRow("AvgSpeed", FloatToStrDot(1, true, m.AvgSpeed) + " " + Translate("KmetersPerH"));
      }
    }
    times(m.Started, m.Finished, true);
    Indent = base;
  }

  const TGPSLogFileItem& g = Part.GpsLog;
  if (!g.FileName.empty()) {
    AddRow("GPS Log", "");
    Indent = inner;
    AddRow("File", g.FileName);
    times(g.Started, g.Finished, true);
    Indent = base;
  }
}

void TPropertyRows::AddItem(const TFileItem& Item) {
  const TFileItemSubitem& s = Item.Summary;
  AddRow("Name", s.Video.Name);
  AddRow("Duration", Item.DurationText);
  if (s.Video.Started > 0) AddRow("DateTime", Format.DateTimeText ? Format.DateTimeText(s.Video.Started + TimeShift) : "");
  const std::size_t n = Item.PartCount();
  if (n == 1) {
    AddPartRows(Item.Part(0));
  } else if (n > 1) {
    AddRow("Grouped", std::to_string(n));
    AddPartRows(s);
    for (std::size_t k = 0; k < n; ++k) {
      // Cleared first so that the blank separator row carries no part number.
      Indent.clear();
      AddRow("", "");
      Indent = "[" + std::to_string(k + 1) + "] ";
      AddPartRows(Item.Part(k));
    }
    Indent.clear();
  }
}

std::string PropertyText(const std::vector<TPropertyRow>& Rows) {
  std::string out;
  for (const TPropertyRow& r : Rows) out += r.Caption + "\t" + r.Value + "\r\n";
  return out;
}

}  // namespace kamvor
