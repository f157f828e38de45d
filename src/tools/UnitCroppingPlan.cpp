/*
 * Turns a crop range, given as fractions of a whole group, into the cut of each file and the text
 * that goes beside it. PlanCrop maps the range to fractions of each part's picture and track,
 * CutPartsOf passes on the parts with picture left, and after the cut CropSideText follows the
 * reports back through PlanIndex to the same plan.
 */
#include "tools/UnitCroppingPlan.h"

#include <algorithm>
#include <cmath>

#include "gps/UnitGpsConverters.h"
#include "gps/UnitTrackInfo.h"
#include "player/UnitPlayback.h"

namespace kamvor {

TCropRange CropRangeFromEdits(std::string_view StartText, std::string_view FinishText) {
  TCropRange r;
  Extended a = StrToFloatDot(StartText, 0), b = StrToFloatDot(FinishText, 1);
  // The clamp would turn an infinity into an end of the range and leave a NaN as it is, so both
  // give way to the default first.
  if (!std::isfinite(a)) a = 0;
  if (!std::isfinite(b)) b = 1;
  r.StartPos = std::clamp<Extended>(a, 0, 1);
  // The start is the lower bound: 0.8 and 0.3 give the empty range 0.8 to 0.8.
  r.FinishPos = std::clamp<Extended>(b, r.StartPos, 1);
  return r;
}

TCropTimes CropTimesOf(const TFileItem& Item, const TCropRange& Range) {
  TCropTimes t;
  const double shift = DisplayTimeShift.load();
  t.Start = GroupPosToDateTime(Item, 0, Range.StartPos) - shift;
  t.Finish = GroupPosToDateTime(Item, 0, Range.FinishPos) - shift;
  if (!(t.Start > 0)) t.Start = t.Finish;
  if (!(t.Finish > 0)) t.Finish = t.Start;
  return t;
}

std::vector<TCropPart> PlanCrop(const TFileItem& Item, const TCropRange& Range) {
  std::vector<TCropPart> plan;
  const std::size_t n = Item.PartCount();
  for (std::size_t i = 0; i < n; ++i) {
    const TFileItemSubitem& part = Item.Part(i);
    TCropPart p;
    p.Index = i;
    p.FileName = part.Video.FileName;
    p.Caption = n > 1 ? "[" + std::to_string(i + 1) + " / " + std::to_string(n) + "] " + p.FileName : p.FileName;
    Extended va = 0, vb = 1;
    GroupPosToVideoPos(part, Range.StartPos, va);
    GroupPosToVideoPos(part, Range.FinishPos, vb);
    // Tested before clamping: -0.5 to 0.25 is kept and becomes 0 to 0.25, while 1.2 to 1.5 lies
    // behind the part and is skipped. What passes has VA below VB, as TCutPart demands.
    p.Skipped = va >= 1 || vb <= 0 || !(vb > va);
    p.VA = std::max<Extended>(va, 0);
    p.VB = std::min<Extended>(vb, 1);
    GroupPosToTrackPos(part, Range.StartPos, p.TA);
    GroupPosToTrackPos(part, Range.FinishPos, p.TB);
    p.TrackInRange = p.TA < 1 && p.TB > 0;
    plan.push_back(p);
  }
  return plan;
}

std::vector<TCutPart> CutPartsOf(const std::vector<TCropPart>& Plan, std::vector<std::size_t>* PlanIndex) {
  std::vector<TCutPart> parts;
  if (PlanIndex) PlanIndex->clear();
  for (std::size_t i = 0; i < Plan.size(); ++i) {
    if (Plan[i].Skipped) continue;
    parts.push_back({Plan[i].FileName, Plan[i].VA, Plan[i].VB});
    // With the first of three parts skipped the list is 1, 2, so index 0 of a cut report leads to
    // Plan[1].
    if (PlanIndex) PlanIndex->push_back(i);
  }
  return parts;
}

std::string DefaultCropName(const std::string& Folder, const std::string& RowName, const TCropTimes& Times,
                            double Shift, const std::function<std::string(TDateTime)>& LongTimeText) {
  std::string name = "Fragment of " + RowName + " (" + LongTimeText(Times.Start + Shift) + " - " +
                     LongTimeText(Times.Finish + Shift) + ").mov";
  // Done before the folder is joined, or a slash in a date or row name would point into another
  // folder.
  std::replace(name.begin(), name.end(), ':', '-');
  std::replace(name.begin(), name.end(), '/', '-');
  SanitizeFileName(name);
  if (Folder.empty()) return name;
  return Folder.back() == '/' ? Folder + name : Folder + "/" + name;
}

TCropNames CropNamesOf(const std::string& Output) {
  TCropNames n;
  n.Output = Output;
  auto ext = [](const std::string& Path) -> std::string {
    std::string_view name = ExtractFileName(Path);
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string() : LowerAscii(name.substr(dot + 1));
  };
  // The side file takes the .dat name, so a.dat becomes a.dat.mov with a.dat.dat beside it;
  // otherwise both would be one file.
  if (ext(n.Output) == "dat") n.Output += ".mov";
  std::string_view name = ExtractFileName(n.Output);
  std::size_t dot = name.rfind('.');
  std::size_t cut = dot == std::string_view::npos || dot == 0 ? n.Output.size() : n.Output.size() - (name.size() - dot);
  n.Side = n.Output.substr(0, cut) + ".dat";
  return n;
}

std::string CropFolderOf(const std::string& Output) { return std::string(ExtractFileDir(Output)); }

std::string CropSideText(const TFileItem& Item, const std::vector<TCropPart>& Plan,
                         const std::vector<const TMovingInfo*>& Tracks, const std::vector<TCutPartReport>& Cut,
                         const std::vector<std::size_t>& PlanIndex) {
  std::string text;
  bool first = true;
  for (const TCutPartReport& rep : Cut) {
    if (rep.Skipped || rep.Index >= PlanIndex.size()) continue;
    const TCropPart& p = Plan[PlanIndex[rep.Index]];
    const bool isFirst = first && rep.Samples > 0;
    // Cleared before the checks below, so when the first part with samples has no track, a later
    // one is not taken for the first.
    if (rep.Samples > 0) first = false;
    if (p.Index >= Tracks.size() || !Tracks[p.Index] || p.Index >= Item.PartCount()) continue;
    Extended ta = p.TA;
    if (isFirst && rep.SourceSeconds > 0) {
      // The picture starts at the key frame the writer moved back to.
      const TFileItemSubitem& part = Item.Part(p.Index);
      GroupPosToTrackPos(part, VideoPosToGroupPos(part, rep.ActualStart / rep.SourceSeconds), ta);
    }
    // ta may have moved, so TrackInRange from the plan is not enough.
    if (!(ta < 1 && p.TB > 0)) continue;
    TTrackInfo info;
    Tracks[p.Index]->ExtractFragment(info, ta, p.TB);
    std::string block;
    if (info.Items.empty() || !DodWriter()->WriteToText(info, block) || block.empty()) continue;
    if (!text.empty()) text += "[B]\r\n";
    text += block;
  }
  return text;
}

}  // namespace kamvor
