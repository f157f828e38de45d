// The file list: a virtual model over TFileManager (it holds only the row count
// and asks FillListItem for a row's texts when it is painted) and a tree view
// that paints whole rows itself: light grid, icons, the status row spanning the
// row, text shrunk and cut with "..", focus rectangle.
#pragma once

#include <QAbstractTableModel>
#include <QStaticText>
#include <QTreeView>

#include <functional>
#include <string>
#include <unordered_map>

#include "recordings/UnitFileManager.h"

namespace kamvor {

struct TListColumn {
  const char* Key;
  bool Right;
  int Width;
};
// By identity 0..7.
extern const TListColumn kListColumns[8];

class TFileListModel : public QAbstractTableModel {
 public:
  explicit TFileListModel(QObject* Parent = nullptr) : QAbstractTableModel(Parent) {}
  void SetManager(TFileManager* Manager);
  TFileManager* Manager() const { return Manager_; }
  // Follows the manager's row count: rows inserted or removed at the end, then
  // every row changed, so an index-based selection survives.
  void SyncCount();
  TFileManager::TListItem Row(int Index) const;

  int rowCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : Count_; }
  int columnCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : 8; }
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

 private:
  TFileManager* Manager_ = nullptr;
  int Count_ = 0;
};

// The text that fits a cell: the font height drops 14, 12, 10 while the text
// is too wide (unless Shrink is false), then the end is cut to "..".
// Measure(text, height) gives the text's width in pixels.
struct TFittedText {
  std::string Text;
  int Height = 14;
};
TFittedText FitCellText(const std::string& Text, int CellWidth, bool Shrink,
                        const std::function<int(const std::string&, int)>& Measure);

class TFileListView : public QTreeView {
 public:
  explicit TFileListView(QWidget* Parent = nullptr);
  TFileListModel* ListModel() const { return Model_; }
  // Drops of files and folders are handed over here.
  std::function<void(const std::vector<std::string>&)> OnDropFiles;

 protected:
  void drawRow(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dragMoveEvent(QDragMoveEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  // The width of a text at a pixel height in the list's font: shaping is the
  // dear part of a repaint, and repaints meet the same texts again.
  int TextWidth(const std::string& Text, int Height) const;
  const QStaticText& StaticText(const std::string& Text, int Height) const;
  TFileListModel* Model_;
  mutable std::unordered_map<std::string, int> Widths_;
  mutable std::unordered_map<std::string, QStaticText> Laid_;
};

}  // namespace kamvor
