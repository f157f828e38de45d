/*
 * Lets the user pick a folder from a tree or type it, with the answer held in the edit. Moving in
 * the tree writes the path into the edit at once; typed text goes back to the tree only when the
 * dialog is shown, on ButtonShowInTree or after the add-folder step. OK expands a leading "~" and
 * accepts, leaving the result in the edit, or rejects when it is empty.
 */
#include "tools/UnitFormSelectFolder.h"

#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <filesystem>
#include <system_error>

#include "foundation/UnitTranslate.h"
#include "tools/UnitFormCopyThread.h"

namespace kamvor {

namespace {
QString Tr(const char* Key) { return QString::fromStdString(Translate(Key)); }
}  // namespace

TFormSelectFolder* FormSelectFolder = nullptr;

bool IsNonLocalFolderText(const QString& Text) {
  const QString t = ExpandHomeFolder(Text);
  return !t.startsWith('/') || t.startsWith("//");
}

// Handles just "~" and "~/": with the home /home/me, "~/a" becomes /home/me/a, as mid(1) keeps the
// slash. A form such as "~other/a" comes back unchanged.
QString ExpandHomeFolder(const QString& Text) {
  if (Text == "~") return QDir::homePath();
  if (Text.startsWith("~/")) return QDir::homePath() + Text.mid(1);
  return Text;
}

TFormSelectFolder::TFormSelectFolder() : QDialog(nullptr) {
  // FormCreate
  setObjectName("TFormSelectFolder");
  resize(365, 434);
  setMinimumSize(200, 100);

  Model = new QFileSystemModel(this);
  Model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  Model->setRootPath("/");  // watches what it has read: the tree follows the disk
  ShellTreeView = new QTreeView(this);
  ShellTreeView->setModel(Model);
  for (int c = 1; c < Model->columnCount(); ++c) ShellTreeView->hideColumn(c);
  ShellTreeView->setHeaderHidden(true);
  ShellTreeView->setSelectionMode(QAbstractItemView::SingleSelection);
  QPalette pal = ShellTreeView->palette();
  pal.setColor(QPalette::Base, Qt::white);
  // The selection stays visible while the edit has the focus.
  pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
  pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
  ShellTreeView->setPalette(pal);

  PanelEdit = new QWidget(this);
  auto* editLayout = new QVBoxLayout(PanelEdit);
  editLayout->setContentsMargins(0, 0, 0, 0);
  Edit = new QLineEdit(PanelEdit);
  editLayout->addWidget(Edit);
  auto* dirs = new QFileSystemModel(this);
  dirs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  dirs->setRootPath("/");
  auto* completer = new QCompleter(dirs, this);
  Edit->setCompleter(completer);

  Panel = new QWidget(this);
  ButtonOk = new QPushButton(Panel);
  ButtonShowInTree = new QPushButton(Panel);
  ButtonAddFolder = new QPushButton(Panel);
  ButtonCancel = new QPushButton(Panel);
  ButtonOk->setDefault(true);
  // Without auto-default these buttons do not take over Enter when focused, so it still means OK.
  for (QPushButton* b : {ButtonShowInTree, ButtonAddFolder, ButtonCancel}) b->setAutoDefault(false);
  // Panel has no layout of its own: its height is fixed here and FormResize places the buttons.
  Panel->setFixedHeight(std::max(25, ButtonOk->sizeHint().height()));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(ShellTreeView, 1);
  layout->addWidget(PanelEdit);
  layout->addWidget(Panel);
  setTabOrder(Edit, ShellTreeView);
  setTabOrder(ShellTreeView, ButtonOk);
  setTabOrder(ButtonOk, ButtonShowInTree);
  setTabOrder(ButtonShowInTree, ButtonAddFolder);
  setTabOrder(ButtonAddFolder, ButtonCancel);

  // Must follow setModel, which creates the selection model.
  connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { ShellTreeViewChange(); });
  // The tree reads folders in the background: keep the selection in sight as they come.
  connect(Model, &QFileSystemModel::directoryLoaded, this, [this] {
    if (ShellTreeView->currentIndex().isValid()) ShellTreeView->scrollTo(ShellTreeView->currentIndex());
  });
  // textChanged also fires for setText and clear called from code, so EditChange runs on tree
  // moves as well as on typing.
  connect(Edit, &QLineEdit::textChanged, this, [this] { EditChange(); });
  connect(ButtonShowInTree, &QPushButton::clicked, this, [this] { ButtonShowInTreeClick(); });
  connect(ButtonAddFolder, &QPushButton::clicked, this, [this] { ButtonAddFolderClick(); });
  connect(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
  connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
  ApplyLanguage();
}

void TFormSelectFolder::ApplyLanguage() {
  setWindowTitle(Tr("SelectFolder"));
  ButtonOk->setText(Tr("Ok"));
  ButtonCancel->setText(Tr("Cancel"));
  ButtonShowInTree->setText(Tr("Show"));
  ButtonAddFolder->setText(Tr("CreateFolder"));
  // The widths depend on the translated texts, so the buttons are measured again before FormResize
  // positions them.
  for (QPushButton* b : {ButtonOk, ButtonShowInTree, ButtonAddFolder, ButtonCancel}) b->adjustSize();
  FormResize();
}

void TFormSelectFolder::showEvent(QShowEvent* E) {
  QDialog::showEvent(E);
  FormShow();
}

void TFormSelectFolder::resizeEvent(QResizeEvent* E) {
  QDialog::resizeEvent(E);
  FormResize();
}

void TFormSelectFolder::FormShow() {
  // Centred on the window that asked (the main window).
  QWidget* over = QApplication::activeWindow();
  if (over && over != this) {
    move(over->geometry().center() - rect().center());
    // Kept above the window that asked, not above everything.
    if (windowHandle() && over->windowHandle()) windowHandle()->setTransientParent(over->windowHandle());
  }
  // With no starting folder the home folder is selected, which also writes it into the edit.
  if (Edit->text().isEmpty()) {
    SelectInTree(QDir::homePath());
    ShellTreeView->expand(Model->index(QDir::homePath()));
    return;
  }
  // Text that is not a local path stays in the edit and the tree is left alone.
  if (!IsNonLocalFolderText(Edit->text())) ButtonShowInTreeClick();
}

void TFormSelectFolder::FormResize() {
  const int h = Panel->height();
  ButtonOk->setGeometry(0, 0, ButtonOk->width(), h);
  ButtonCancel->setGeometry(Panel->width() - ButtonCancel->width(), 0, ButtonCancel->width(), h);
  // The middle pair is centred as one block. In a 365 px panel with widths 80 and 100, left is 92
  // and the second button starts at 172.
  const int left = (Panel->width() - ButtonShowInTree->width() - ButtonAddFolder->width()) / 2;
  ButtonShowInTree->setGeometry(left, 0, ButtonShowInTree->width(), h);
  ButtonAddFolder->setGeometry(left + ButtonShowInTree->width(), 0, ButtonAddFolder->width(), h);
}

// Opens all parents so the row can be seen. Changing the current row runs ShellTreeViewChange, so
// the edit then takes this path. A path the model cannot find changes nothing.
void TFormSelectFolder::SelectInTree(const QString& Path) {
  const QModelIndex idx = Model->index(Path);
  if (!idx.isValid()) return;
  for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent()) ShellTreeView->expand(p);
  ShellTreeView->setCurrentIndex(idx);
  ShellTreeView->scrollTo(idx);
}

void TFormSelectFolder::ShellTreeViewChange() {
  const QModelIndex idx = ShellTreeView->currentIndex();
  if (idx.isValid()) {
    Edit->setText(Model->filePath(idx));
    ButtonOk->setEnabled(true);
  } else {
    Edit->clear();
    // Must come after clear(), whose textChanged signal runs EditChange and would enable the
    // button again.
    ButtonOk->setEnabled(false);
  }
}

// Emptying the edit by hand also enables OK; ButtonOkClick then treats empty text as a cancel.
void TFormSelectFolder::EditChange() { ButtonOk->setEnabled(true); }

void TFormSelectFolder::ButtonShowInTreeClick() {
  QString path = ExpandHomeFolder(Edit->text());
  if (path.isEmpty() || IsNonLocalFolderText(path)) return;
  // Removes a trailing slash, so that cutting at the last slash really gives the parent.
  path = QDir::cleanPath(path);
  // Climbs to the nearest existing folder: if only /home/me exists, /home/me/gone/x becomes
  // /home/me/gone and then /home/me. The root is its own parent, so the break prevents an endless
  // loop there.
  while (!QFileInfo(path).isDir()) {
    const int slash = path.lastIndexOf('/');
    const QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    if (parent == path) break;
    path = parent;
  }
  if (!path.isEmpty()) SelectInTree(path);
  ShellTreeView->setFocus();
}

void TFormSelectFolder::ButtonAddFolderClick() {
  if (!ButtonOk->isEnabled()) return;
  QString parent = Edit->text();
  // The slash lets the new name be appended directly.
  if (!parent.isEmpty() && !parent.endsWith('/')) {
    parent += '/';
    Edit->setText(parent);
  }
  // Network forms are refused before a name is asked for, and the edit keeps its text.
  if (parent.startsWith("//") || parent.contains("://")) {
    const QString why = QString::fromStdString(CopyText(TCopyText::NotLocal));
    QMessageBox box(QMessageBox::Warning, Tr("CreateFolder"), parent + "\n" + why, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return;
  }
  bool ok = false;
  const QString name =
      QInputDialog::getText(this, Tr("CreateFolder"), parent, QLineEdit::Normal, Tr("NewFolder"), &ok);
  if (ok && !name.isEmpty()) {
    // An empty edit: the name alone, in the current folder.
    const QString path = parent.isEmpty() ? QDir::current().absoluteFilePath(name) : ExpandHomeFolder(parent) + name;
    std::error_code ec;
    // Converts the name to the byte encoding Qt uses for files, so both libraries mean the same
    // path.
    const std::filesystem::path fsPath(QFile::encodeName(path).toStdString());
    // Creates missing parents too, so a name such as "a/b" makes both levels; a folder that
    // already exists is no error.
    std::filesystem::create_directories(fsPath, ec);
    // Confirms that a folder is really there, for instance when the name belongs to an ordinary
    // file.
    if (!ec && !std::filesystem::is_directory(fsPath, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    Edit->setText(path);
    if (ec) {
      // Said, and the edit keeps the folder asked for: OK must not return its parent.
      QMessageBox box(QMessageBox::Warning, Tr("CreateFolder"), path + "\n" + QString::fromStdString(ec.message()),
                      QMessageBox::Ok, this);
      box.setTextFormat(Qt::PlainText);
      box.exec();
      return;
    }
  }
  // Also reached when the name was cancelled or left empty; the tree then goes to the parent.
  ButtonShowInTreeClick();
}

void TFormSelectFolder::ButtonOkClick() {
  const QString text = ExpandHomeFolder(Edit->text());
  if (text.isEmpty()) {
    reject();
    return;
  }
  // Stores the expanded path, so whoever reads the edit gets no "~". Existence is not checked, so
  // a typed folder may not exist yet.
  Edit->setText(text);
  accept();
}

void TFormSelectFolder::ButtonCancelClick() { reject(); }

}  // namespace kamvor
