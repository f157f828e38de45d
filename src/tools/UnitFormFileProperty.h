// The file property window: everything the file list knows of one row as a
// table of captions and values, copied to the clipboard as text. One window a
// row, modeless, each freed when closed. The rows come from TPropertyRows.
#pragma once

#include <QWidget>

#include <string>

#include "gps/UnitMovingInfo.h"
#include "recordings/UnitFileManager.h"
#include "tools/UnitFilePropertyRows.h"

class QPushButton;
class QTableWidget;

namespace kamvor {

class TFormFileProperty : public QWidget {
 public:
  // Format gives the shown dates (the system's by default; tests pin one).
  explicit TFormFileProperty(const TTrackTextFormat& Format = SystemTrackTextFormat());

  // Opens a new, self-freeing window for Item (a copy from TFileManager::GetItem).
  static TFormFileProperty* ShowFileProperties(const TFileItem& Item,
                                               const TTrackTextFormat& Format = SystemTrackTextFormat());

  QTableWidget* StringGrid = nullptr;
  QWidget* Panel1 = nullptr;
  QPushButton* ButtonCopy = nullptr;
  std::string Indent;

  void AddRow(const std::string& CaptionKey, const std::string& Value);
  void AddPartRows(const TFileItemSubitem& Part);
  void Fill(const TFileItem& Item);
  void ButtonCopyClick();
  // The grid as Copy All puts it on the clipboard (edits included).
  std::string GridText() const;
  // The selected cells in the same form (Ctrl+C).
  std::string SelectionText() const;
  void FormResize();

 protected:
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void AppendRow(const std::string& Caption, const std::string& Value);
  TTrackTextFormat Format_;
};

}  // namespace kamvor
