// The file list commands' decisions: enabling over selections, the delete
// questions, export names, the time shift text, the copy job.
#include <gtest/gtest.h>

#include "foundation/UnitTranslate.h"
#include "player/UnitListCommands.h"

namespace kamvor {
namespace {

// Feeds hand-made inputs to the functions that decide for the list commands, so no window is
// needed. Row builds the facts about one selected row, by default a single part with GPS data and
// no log; PlanListPopup combines them with the row count and the window flags into one set of
// enabled commands. A Locked value of 0 stands for unlocked, 1 for locked and 2 for a partly
// locked group. The later tests check question texts, file names, the parsing of a time shift and
// the copying of parts into a job.
TListRowState Row(std::uint8_t Locked, std::size_t Parts = 1, bool Log = false, bool Gps = true) {
  return {Locked, Parts, Log, Gps};
}

TEST(ListPopup, EnablingTable) {
  const TListRowState unlocked = Row(0), locked = Row(1), partly = Row(2, 3), groupNoGps = Row(0, 2, false, false),
                      withLog = Row(0, 1, true, false), status = Row(0, 0, false, false);
  struct Case {
    const char* Name;
    std::vector<TListRowState> Selected;
    // Expected: Open, DelDisk, SetLock, UnsetLock, Ungroup, GPSLog, Export(=Google)
    bool Open, DelDisk, SetLock, UnsetLock, Ungroup, GpsLog, Export;
  } cases[] = {
      {"unlocked", {unlocked}, true, true, true, false, false, false, true},
      {"locked", {locked}, true, false, false, true, false, false, true},
      {"partly locked group", {partly}, true, false, true, true, true, false, true},
      {"group without GPS", {groupNoGps}, true, true, true, false, true, false, false},
      {"row with a GPS log", {withLog}, true, true, true, false, false, true, false},
      {"status row", {status}, true, true, true, false, false, false, false},
      {"locked and unlocked", {unlocked, locked}, false, false, true, true, false, false, true},
      {"two unlocked", {unlocked, groupNoGps}, false, true, true, false, true, false, true},
      {"log and partly", {withLog, partly}, false, false, true, true, true, true, true},
  };
  // The table follows a few rules. Open needs exactly one row. Unlock is on when some row has a
  // lock, even a partial one, and Lock when some row is not fully locked, so a partly locked group
  // has both. Ungroup needs a row with more than one part, GPSLog a row with a log, and Export a
  // row with GPS data; one such row in the selection is enough.
  for (const Case& c : cases) {
    TListPopupInput in;
    in.Selected = c.Selected;
    // The list itself stays the same for each case, with grouping possible, so differences come
    // from the selection alone.
    in.RowCount = 5;
    in.Row0HasSubItems = true;
    const TListPopupStates s = PlanListPopup(in);
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(s.Open, c.Open);
    EXPECT_EQ(s.Track_Set, c.Open) << "Attach only for one row";
    EXPECT_EQ(s.Track_Move, c.Open) << "Move only for one row";
    EXPECT_EQ(s.DelDisk, c.DelDisk);
    EXPECT_EQ(s.DelDisk, !s.UnsetLock) << "DelDisk off exactly when Unlock is on";
    EXPECT_EQ(s.SetLock, c.SetLock);
    EXPECT_EQ(s.UnsetLock, c.UnsetLock);
    EXPECT_EQ(s.Ungroup, c.Ungroup);
    EXPECT_EQ(s.Track_GPSLog, c.GpsLog);
    EXPECT_EQ(s.Track_Export, c.Export);
    EXPECT_EQ(s.Track_Google, s.Track_Export) << "Google Earth = Export";
    for (bool on : {s.Add, s.Del, s.Refresh, s.Clear, s.Copy, s.DelDiskAll, s.Group_With, s.Group_Auto,
                    s.Ungroup_All, s.ShowExplorer, s.Property})
      EXPECT_TRUE(on);
  }
}

TEST(ListPopup, NothingSelectedLeavesOnlyTheListCommands) {
  TListPopupInput in;
  in.RowCount = 3;
  in.Row0HasSubItems = true;
  TListPopupStates want;
  want.Add = want.DelDiskAll = want.Refresh = want.Clear = true;
  // Comparing the whole structure also catches a command that is on by mistake. Grouping stays off
  // here although row 0 has its texts, because nothing is selected.
  EXPECT_EQ(PlanListPopup(in), want);
}

TEST(ListPopup, GroupingNeedsARowZeroWithTexts) {
  TListPopupInput in;
  in.Selected = {Row(0)};
  // Each tuple holds the row count, whether row 0 has texts, and the expected state. One row is
  // enough for grouping, but only with its texts present.
  for (auto [count, sub, on] : {std::tuple{0, false, false}, {1, false, false}, {1, true, true}, {4, true, true}}) {
    in.RowCount = count;
    in.Row0HasSubItems = sub;
    const TListPopupStates s = PlanListPopup(in);
    EXPECT_EQ(s.Group_With, on) << count << sub;
    EXPECT_EQ(s.Group_Auto, on);
    EXPECT_EQ(s.Ungroup_All, on);
  }
}

TEST(ListPopup, PlaceholderWindowsAndARunningDeleteKeepTheirCommandsOff) {
  TListPopupInput in;
  // The row has a GPS log, so GPSLog would be on if its window flag were not off.
  in.Selected = {Row(0, 1, true)};
  in.RowCount = 1;
  in.Row0HasSubItems = true;
  in.CopyWindow = in.GpsLogWindow = in.GroupWindow = in.PropertyWindow = false;
  in.DeletingAll = true;
  const TListPopupStates s = PlanListPopup(in);
  EXPECT_FALSE(s.Copy);
  EXPECT_FALSE(s.Track_GPSLog);
  EXPECT_FALSE(s.Group_With);
  EXPECT_FALSE(s.Property);
  EXPECT_FALSE(s.DelDiskAll);
  EXPECT_TRUE(s.Group_Auto) << "the model's own grouping needs no window";
  EXPECT_TRUE(s.DelDisk);
}

TEST(ListPopup, RowStateOfAGroup) {
  TFileItem row;
  row.Files = std::make_shared<TFileItemParts>(2);
  // The log belongs to the second part only; a state read from part 0 alone would miss it.
  row.Part(1).GpsLog.FileName = "/c/trip.log";
  row.Summary.Video.Locked = 2;
  row.Summary.Meta.FileName = "/c/a.dat";
  const TListRowState s = ListRowState(row);
  EXPECT_EQ(s.Parts, 2u);
  EXPECT_EQ(s.Locked, 2);
  EXPECT_TRUE(s.HasGpsLog);
  EXPECT_TRUE(s.HasGpsData);
}

TEST(ListQuestions, DeleteNamesEveryFile) {
  const std::string q = DeleteQuestion({"/c/A.dat", "/c/A.MOV", "/c/B1.MOV", "/c/B2.MOV"});
  // The names stand one to a line, and a single question mark follows the last.
  EXPECT_EQ(q, Translate("Mes_SureToDelFile") + "\n/c/A.dat\n/c/A.MOV\n/c/B1.MOV\n/c/B2.MOV ?\n\n" +
                   Translate("Mes_NoWayToBack") + " ! ! !");
  EXPECT_EQ(q.find('\r'), std::string::npos);
}

TEST(ListQuestions, DeleteAllNamesTwentyRowsAndCountsParts) {
  std::vector<TDeleteAllRow> rows;
  std::size_t parts = 0;
  for (int i = 0; i < 25; ++i) {
    TDeleteAllRow r;
    // Part counts run 1, 2, 3 and repeat: eight rounds of 6 plus one part for row 24 make 49. The
    // question must count all of them, including the parts of rows it does not name.
    r.Parts = 1 + i % 3;
    parts += r.Parts;
    for (std::size_t k = 0; k < r.Parts; ++k) r.Files.push_back("/c/R" + std::to_string(i) + "_" + std::to_string(k));
    rows.push_back(r);
  }
  const std::string q = DeleteAllQuestion(rows);
  const std::string head = Translate("Mes_SureToDelAllFiles") + "?\n\n" + Translate("Mes_SureToDelAllFiles2") + ": " +
                           std::to_string(parts) + "\n";
  ASSERT_EQ(q.substr(0, head.size()), head);
  // Rows count from 0, so R19 is the twentieth; 19 % 3 is 1, which gives it two files.
  EXPECT_NE(q.find("/c/R19_0, /c/R19_1\n"), std::string::npos) << "row 20 is named";
  EXPECT_NE(q.find("/c/R1_0, /c/R1_1\n"), std::string::npos) << "a group's files on one line";
  EXPECT_EQ(q.find("/c/R20_0"), std::string::npos) << "only 20 rows are named";
  EXPECT_NE(q.find("\n... ... ... ... ... \n" + Translate("Mes_NoWayToBack") + " ! ! !"), std::string::npos);

  // An empty list gives a count of 0, with neither names nor the line of dots.
  EXPECT_EQ(DeleteAllQuestion({}), Translate("Mes_SureToDelAllFiles") + "?\n\n" +
                                       Translate("Mes_SureToDelAllFiles2") + ": 0\n\n" +
                                       Translate("Mes_NoWayToBack") + " ! ! !")
      << "asked also with nothing to delete";
}

TEST(ListExport, NamesTable) {
  struct {
    std::string In, Out;
  } suggested[] = {
      {"Track 15.08.2013 14:03:07", "Track 15.08.2013 14-03-07"},
      {"Track 8/15/2013 2:03:07 PM", "Track 8-15-2013 2-03-07 PM"},
      {"a?b", "a_b"},
  };
  // Colons and slashes become dashes and a question mark becomes an underscore, while dots and
  // spaces stay.
  for (const auto& c : suggested) EXPECT_EQ(SuggestedTrackName(c.In), c.Out);
  struct {
    std::string Name, Ext, Out;
  } ext[] = {
      {"x.GPX", "gpx", "x.GPX"}, {"x", "gpx", "x.gpx"},     {"x.txt", "gpx", "x.txt.gpx"},
      {"a?b.gpx", "gpx", "a?b.gpx"}, {"t.kml", "KML", "t.kml"}, {"gpx", "gpx", "gpx.gpx"},
  };
  // The extension is compared without regard to case and the name keeps its own spelling. Only a
  // matching ending counts: x.txt gets .gpx added, and a bare "gpx" has no dot, so it becomes
  // gpx.gpx. Other characters, such as the question mark, are left alone.
  for (const auto& c : ext) EXPECT_EQ(WithExtension(c.Name, c.Ext), c.Out) << c.Name;
  EXPECT_EQ(ViewerKmlName(EncodeDateTime(2013, 8, 15, 14, 3, 7)), "Track 2013-08-15 14-03-07.kml");
}

TEST(ListShift, TextTable) {
  const double s = 1.0 / 86400;
  struct {
    std::string Text;
    double Seconds;
  } cases[] = {
      {"-0:00:30", -30}, {"0:00:00", 0}, {"", 0},     {"abc", 0},       {"1:02:03", 3723}, {" 0:01 ", 60},
      {"- 0:00:05", -5}, {"25:00:00", 0}, {"0:61:00", 0}, {"1:2:3:4", 0}, {"-", 0},         {"0:00:01.5", 1.5},
  };
  // The result is a fraction of a day, and dividing by one second's share gives seconds: 1:02:03
  // is 3600 + 120 + 3 = 3723. Two fields mean hours and minutes, so 0:01 is 60. Text that does not
  // parse, has too many fields or is out of range gives 0 and no error.
  for (const auto& c : cases) EXPECT_NEAR(ParseShiftText(c.Text) / s, c.Seconds, 1e-6) << c.Text;
  // The locale's own form is the fallback.
  const TLocaleTimeReader dots = [](const std::string& T) -> std::optional<double> {
    if (T == "0.00.10") return 10.0 / 86400;
    return std::nullopt;
  };
  // The reader knows only the unsigned text, so the minus sign must be taken off before the call
  // and applied to its result.
  EXPECT_NEAR(ParseShiftText("-0.00.10", dots) / s, -10, 1e-6);
}

TEST(ListCopyJob, PartsInOrder) {
  TFileItem a, b, job;
  a.Files = std::make_shared<TFileItemParts>(2);
  a.Part(0).Video.FileName = "/a1";
  a.Part(1).Video.FileName = "/a2";
  b.Files = std::make_shared<TFileItemParts>(1);
  b.Part(0).Video.FileName = "/b1";
  AddJobParts(job, a);
  AddJobParts(job, b);
  ASSERT_EQ(job.PartCount(), 3u);
  EXPECT_EQ(job.Part(0).Video.FileName, "/a1");
  EXPECT_EQ(job.Part(2).Video.FileName, "/b1");
  // Files is a shared pointer, so a job that took over the row's list instead of copying its parts
  // would change the row here.
  job.Part(0).Video.FileName = "/changed";
  EXPECT_EQ(a.Part(0).Video.FileName, "/a1") << "the job holds copies";
}

}  // namespace
}  // namespace kamvor
