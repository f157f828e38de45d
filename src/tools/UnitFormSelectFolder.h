// The folder selection window: a folder tree over the file system and the
// path as text, with Show and Create Folder. Created once and reused; the
// caller puts the start folder into Edit, may set the title, and runs exec():
// Accepted means Edit holds the chosen folder (never empty).
#pragma once

#include <QDialog>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;
class QWidget;

namespace kamvor {

// A text the tree is not asked to find: anything but a local absolute path
// ("//server/share", "smb://host/share", a relative name).
bool IsNonLocalFolderText(const QString& Text);
// A leading "~" stands for the home folder.
QString ExpandHomeFolder(const QString& Text);

class TFormSelectFolder : public QDialog {
  Q_OBJECT
 public:
  TFormSelectFolder();
  void ApplyLanguage();

  QTreeView* ShellTreeView = nullptr;
  QFileSystemModel* Model = nullptr;
  QWidget* PanelEdit = nullptr;
  QLineEdit* Edit = nullptr;
  QWidget* Panel = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonShowInTree = nullptr;
  QPushButton* ButtonAddFolder = nullptr;
  QPushButton* ButtonCancel = nullptr;

  void FormShow();
  void FormResize();
  void ShellTreeViewChange();
  void EditChange();
  void ButtonShowInTreeClick();
  void ButtonAddFolderClick();
  void ButtonOkClick();
  void ButtonCancelClick();

 protected:
  void showEvent(QShowEvent* E) override;
  void resizeEvent(QResizeEvent* E) override;

 private:
  void SelectInTree(const QString& Path);
};

// Created once at start, after the copy window.
extern TFormSelectFolder* FormSelectFolder;

}  // namespace kamvor
