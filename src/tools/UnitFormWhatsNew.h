// The What's New window: the built-in change history, in a window of its own
// (no parent, so it has its own task-bar entry).
#pragma once

#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace kamvor {

class TFormWhatsNew : public QWidget {
 public:
  // Resource: the history's file (a Qt resource in the program).
  explicit TFormWhatsNew(const QString& Resource = QStringLiteral(":/whatsnew.txt"));

  QPlainTextEdit* Memo = nullptr;
  void FormCreate(const QString& Resource);
  void ApplyLanguage();

 protected:
  void showEvent(QShowEvent* E) override;
  void keyPressEvent(QKeyEvent* E) override;
};

}  // namespace kamvor
