// The caption/value rows of the file property window, without Qt: what the
// file list knows of one row (a recording or a group), one line a fact.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gps/UnitMovingInfo.h"
#include "recordings/UnitFileManager.h"

namespace kamvor {

struct TPropertyRow {
  std::string Caption;  // with its indent, translated
  std::string Value;
};

class TPropertyRows {
 public:
  // Dates use Format.DateTimeText; British and TimeShift default to the
  // program's current settings.
  explicit TPropertyRows(const TTrackTextFormat& Format = SystemTrackTextFormat());
  TTrackTextFormat Format;
  bool British;
  double TimeShift;  // days added to every shown time

  std::string Indent;
  std::vector<TPropertyRow> Rows;

  void AddRow(const std::string& CaptionKey, const std::string& Value);
  void AddPartRows(const TFileItemSubitem& Part);
  // Name, Duration, DateTime, then the part, or the Summary and every part.
  void AddItem(const TFileItem& Item);

  // A span's text: the whole duration, never wrapped at a day; '' when negative.
  static std::string SpanText(TDateTime Started, TDateTime Finished);
};

// The rows as TAB between cells and CR LF after every row, the last included.
std::string PropertyText(const std::vector<TPropertyRow>& Rows);

}  // namespace kamvor
