// Grouping of recordings: the distance between rows, automatic grouping and
// the grouping operations.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/UnitTranslate.h"
#include "recordings/UnitFileManager.h"

using namespace kamvor;

namespace {

constexpr double kMin = 1.0 / 1440;
const TDateTime kT = EncodeDateTime(2024, 5, 6, 10, 0, 0);

struct Grouping : ::testing::Test {
  std::atomic<int> Calls{0};
  std::unique_ptr<TFileManager> FM;
  void SetUp() override {
    InitLanguages("en");
    FM = TFileManager::Create(false, [this] { ++Calls; });
    FM->RefreshTexts();
    Calls = 0;
  }
  // A row from minute A to minute B after kT (A below -1e8: no start time),
  // made through the list's own operations; notifications are not counted.
  int Row(const std::string& Name, double A, double B) {
    const int calls = Calls;
    const std::string path = "/c/" + Name + ".MOV";
    TDirEntry e;
    e.Size = 10;
    e.Modified = kT + B * kMin;
    const int i = FM->NewItem(path, &e);
    if (A > -1e8) FM->SetDuration(path, std::llround((B - A) * 60000));
    Calls = calls;
    return i;
  }
  std::string Rows() {
    std::string s;
    for (const TFileItem& r : FM->Items) s += (s.empty() ? "" : " | ") + r.Summary.Video.Name;
    return s;
  }
};

}  // namespace

// The distance rules themselves are tried on plain spans in TestFileGrouping.cpp.
TEST_F(Grouping, DistanceOfRows) {
  Row("A", 0, 10);
  Row("B", 9, 19);
  Row("C", 2, 5);
  EXPECT_NEAR(FM->GroupDistance(0, 1) / kMin, 1.2, 1e-6);
  EXPECT_NEAR(FM->GroupDistance(1, 0) / kMin, 1.2, 1e-6);
  EXPECT_EQ(FM->GroupDistance(0, 2), 1);  // inside another
  for (auto [a, b] : {std::pair{0, 0}, {-1, 1}, {0, 3}, {3, 0}}) EXPECT_EQ(FM->GroupDistance(a, b), 1) << a << "," << b;
}

TEST_F(Grouping, AutoGroupScenarios) {
  struct Case {
    const char* What;
    std::vector<std::pair<double, double>> Spans;
    const char* Rows;
  } cases[] = {
      {"3 min, 10 s gap, 3 min", {{0, 3}, {3 + 1.0 / 6, 6 + 1.0 / 6}}, "FILE0001-2"},
      {"10 min, 10 min gap", {{0, 10}, {20, 30}}, "FILE0001 | FILE0002"},
      {"60 min, 10 min gap", {{0, 60}, {70, 80}}, "FILE0001-2"},
      {"overlap of a tenth", {{0, 10}, {9, 19}}, "FILE0001-2"},
      {"inside another", {{0, 10}, {2, 5}}, "FILE0001 | FILE0002"},
      {"later row first in the list", {{20, 23}, {16, 19.95}}, "FILE0002-1"},
  };
  for (const Case& c : cases) {
    FM->Clear();
    int n = 1;
    for (auto [a, b] : c.Spans) Row("FILE000" + std::to_string(n++), a, b);
    Calls = 0;
    FM->AutoGroup();
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(Rows(), c.Rows) << c.What;
  }
}

TEST_F(Grouping, ChainOfFiftyClips) {
  for (int i = 0; i < 50; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "FILE%04d", 50 - i);  // listed newest first
    Row(name, (49 - i) * 1.0 + 0.05, (49 - i) * 1.0 + 1.0);
  }
  FM->AutoGroup();
  ASSERT_EQ(FM->Items.size(), 1u);
  EXPECT_EQ(FM->Items[0].PartCount(), 50u);
  EXPECT_EQ(FM->Items[0].Summary.Video.Name, "FILE0001-50");
  EXPECT_EQ(FM->Items[0].Summary.Video.Duration, 50 * 57000);
  EXPECT_EQ(FM->Items[0].Part(0).Video.Name, "FILE0001");
}

TEST_F(Grouping, AutoGroupOnTinyLists) {
  FM->AutoGroup();
  EXPECT_EQ(Calls, 1);
  Row("A", 0, 1);
  FM->AutoGroup();
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(FM->Items.size(), 1u);
}

TEST_F(Grouping, GroupItemsEdges) {
  Row("A01", 0, 1);
  Row("A02", 1, 2);
  Row("A03", 2, 3);
  Row("B", 100, 101);
  FM->GroupItems({1}, true);  // one index: nothing
  EXPECT_EQ(Calls, 0);
  EXPECT_EQ(FM->Items.size(), 4u);
  const TFileItem copy = FM->GetItem(0);
  FM->GroupItems({0, 0, 2, 9, -1, 2}, false);  // target twice, outside, duplicate
  EXPECT_EQ(Calls, 0);
  ASSERT_EQ(FM->Items.size(), 3u);
  EXPECT_EQ(copy.PartCount(), 1u);  // an earlier copy keeps its parts
  EXPECT_EQ(FM->Items[0].Summary.Video.Name, "A01, A03");
  // Indexes not ascending, target last in the list.
  FM->GroupItems({2, 0, 1}, true);
  EXPECT_EQ(Calls, 1);
  ASSERT_EQ(FM->Items.size(), 1u);
  EXPECT_EQ(FM->Items[0].Summary.Video.Name, "A01-3, B");
  EXPECT_EQ(FM->FindByFileName("/c/B.MOV"), 0);
}

TEST_F(Grouping, UngroupAndUngroupAll) {
  FM->SetSortAscending(false);  // by name, descending
  Row("F1", 0, 1);
  Row("F2", 1, 2);
  Row("F3", 2, 3);
  Row("G1", 50, 51);
  Row("G2", 51, 52);
  FM->AutoGroup();
  EXPECT_EQ(Rows(), "G1-2 | F1-3");
  Calls = 0;
  FM->Ungroup(7);  // outside: nothing
  FM->Ungroup(1);
  EXPECT_EQ(Calls, 1);
  EXPECT_EQ(Rows(), "G1-2 | F3 | F2 | F1");
  FM->Ungroup(1);  // a one-part row: nothing
  EXPECT_EQ(Calls, 1);
  FM->UngroupAll();
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(Rows(), "G2 | G1 | F3 | F2 | F1");
  for (const TFileItem& r : FM->Items) EXPECT_EQ(r.PartCount(), 1u);
}
