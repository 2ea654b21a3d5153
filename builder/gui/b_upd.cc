#include "builder/gui/b_upd.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>
#include <stdexcept>

#include "builder/build_settings.h"
#include "builder/gui/message_box.h"
#include "builder/sign_build.h"
#include "common/error_text.h"

namespace {
constexpr int kPollMs = 50;

const char* const kAboutText =
    "Dravimont 0.801a\n\n"
    "Packs a clean game-client folder into one zip archive per file and the update list "
    "updates.lst, ready to upload for the Ostrivane updater.";

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }
}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName("Form1");
  setWindowTitle(QStringLiteral("  Dravimont v0.801a"));
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // Qt takes a tool window for a helper that never ends the program; this one is the program's
  // only window, and Quit or its close box ends it.
  setAttribute(Qt::WA_QuitOnClose, true);
  setFixedSize(305, 315);
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  setFont(font);

  folderModel_ = new QFileSystemModel(this);
  folderModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folderModel_->setRootPath(QStringLiteral("/"));

  shellTreeView1_ = new QTreeView(this);
  shellTreeView1_->setObjectName("ShellTreeView1");
  shellTreeView1_->setModel(folderModel_);
  shellTreeView1_->setRootIndex(folderModel_->index(QStringLiteral("/")));
  for (int column = 1; column < folderModel_->columnCount(); ++column)
    shellTreeView1_->hideColumn(column);
  shellTreeView1_->setHeaderHidden(true);
  shellTreeView1_->setRootIsDecorated(false);
  shellTreeView1_->setGeometry(4, 4, 219, 277);
  // The model lists folders in the background, so rows keep arriving above the selection after
  // it was made; the view follows the selection until the operator scrolls it away.
  followTimer_.setSingleShot(true);
  connect(&followTimer_, &QTimer::timeout, this, &TForm1::ShowSelection);
  auto follow = [this] {
    if (followSelection_) followTimer_.start(0);
  };
  connect(folderModel_, &QFileSystemModel::directoryLoaded, this, follow);
  connect(folderModel_, &QAbstractItemModel::rowsInserted, this, follow);
  connect(folderModel_, &QAbstractItemModel::layoutChanged, this, follow);
  connect(shellTreeView1_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this] { followSelection_ = false; });
  connect(shellTreeView1_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { followSelection_ = true; });
  connect(shellTreeView1_, &QTreeView::collapsed, this, &TForm1::SelectCollapsedAncestor);

  button1_ = new QPushButton(QStringLiteral("Build"), this);
  button1_->setObjectName("Button1");
  button1_->setGeometry(228, 4, 75, 25);
  button2_ = new QPushButton(QStringLiteral("About"), this);
  button2_->setObjectName("Button2");
  button2_->setGeometry(228, 32, 75, 25);
  button3_ = new QPushButton(QStringLiteral("Quit"), this);
  button3_->setObjectName("Button3");
  button3_->setGeometry(228, 286, 75, 25);
  progressBar1_ = new QProgressBar(this);
  progressBar1_->setObjectName("ProgressBar1");
  progressBar1_->setGeometry(4, 286, 219, 25);
  progressBar1_->setMinimum(0);
  progressBar1_->setValue(0);
  progressBar1_->setTextVisible(false);

  setTabOrder(shellTreeView1_, button1_);
  setTabOrder(button1_, button2_);
  setTabOrder(button2_, button3_);
  shellTreeView1_->setFocus();

  connect(button1_, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(button2_, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(button3_, &QPushButton::clicked, this, &TForm1::Button3Click);
  connect(&pollTimer_, &QTimer::timeout, this, &TForm1::PollBuild);

  SelectFolder(QDir::homePath());
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  FormCreate();
}

TForm1::~TForm1() {
  if (job_) {
    job_->RequestCancel();
    job_->Wait();
  }
}

void TForm1::FormCreate() { updaterName_ = ReadUpdaterName(LocalPath(QDir::currentPath())); }

QString TForm1::SelectedFolder() const {
  QModelIndex index = shellTreeView1_->currentIndex();
  if (!index.isValid() || !shellTreeView1_->selectionModel()->isSelected(index)) return {};
  // A folder inside a collapsed branch is not what the operator sees selected.
  for (QModelIndex up = index.parent(); up.isValid() && up != shellTreeView1_->rootIndex();
       up = up.parent()) {
    if (!shellTreeView1_->isExpanded(up)) return {};
  }
  return folderModel_->filePath(index);
}

bool TForm1::SelectFolder(const QString& path) {
  QModelIndex index = folderModel_->index(path);
  if (!index.isValid()) return false;
  shellTreeView1_->setCurrentIndex(index);
  ShowSelection();
  return true;
}

void TForm1::ShowSelection() {
  QModelIndex index = shellTreeView1_->currentIndex();
  if (!index.isValid()) return;
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) shellTreeView1_->expand(up);
  shellTreeView1_->scrollTo(index);
}

void TForm1::SelectCollapsedAncestor(const QModelIndex& collapsed) {
  // As in a shell's folder tree, a branch that closes over the selection takes it over, so the
  // selection never hides.
  for (QModelIndex up = shellTreeView1_->currentIndex().parent(); up.isValid(); up = up.parent()) {
    if (up == collapsed) {
      shellTreeView1_->setCurrentIndex(collapsed);
      return;
    }
  }
}

void TForm1::SetRunControlsEnabled(bool enabled) {
  shellTreeView1_->setEnabled(enabled);
  button1_->setEnabled(enabled);
}

void TForm1::Button1Click() {
  if (job_) return;
  QString folder = SelectedFolder();
  if (folder.isEmpty()) {
    MessageBox::Show(this, QMessageBox::Information, QString::fromUtf8(kNothingSelectedText));
    return;
  }
  BuildOptions options;
  options.cleanFolder = LocalPath(folder);
  options.workingFolder = LocalPath(QDir::currentPath());
  options.updaterName = updaterName_;
  // SignKey and ValidDays are read at every build, like Server; the key is unlocked here, before
  // the run writes anything.
  RunSettings settings = ReadRunSettings(options.workingFolder);
  try {
    PrepareSigning(options, settings.signKey, settings.validDays,
                   [this, &settings] { return AskKeyPassword(settings.signKey); });
  } catch (const std::exception& e) {
    MessageBox::Show(this, QMessageBox::Critical, QString::fromStdString(ErrorText(e.what())));
    return;
  }
  SetRunControlsEnabled(false);
  progressBar1_->setValue(0);
  job_ = std::make_unique<BuildJob>(std::move(options));
  job_->Start();
  pollTimer_.start(kPollMs);
}

std::string TForm1::AskKeyPassword(const std::string& keyPath) {
  bool ok = false;
  QString password = QInputDialog::getText(
      this, windowTitle(),
      QStringLiteral("Password for %1:").arg(QFile::decodeName(keyPath.c_str())),
      QLineEdit::Password, QString(), &ok);
  if (!ok)
    throw std::runtime_error("No password was given for the signing key \"" + keyPath + "\"");
  return password.toStdString();
}

void TForm1::PollBuild() {
  if (!job_) return;
  int64_t total = job_->FileTotal();
  if (total > 0) {
    progressBar1_->setMaximum(static_cast<int>(std::min<int64_t>(total, INT32_MAX)));
    progressBar1_->setValue(static_cast<int>(std::min(job_->FilesDone(), total)));
  }
  if (!job_->IsDone()) return;
  pollTimer_.stop();
  job_->Wait();
  BuildOutcome outcome = job_->Outcome();
  QString message = QFile::decodeName(QByteArray::fromStdString(job_->Message()));
  job_.reset();
  SetRunControlsEnabled(true);
  if (outcome == BuildOutcome::Cancelled) return;
  MessageBox::Show(
      this, outcome == BuildOutcome::Failed ? QMessageBox::Critical : QMessageBox::Information,
      message);
  if (outcome == BuildOutcome::Packed) progressBar1_->setValue(0);
}

void TForm1::Button2Click() {
  MessageBox::Show(this, QMessageBox::Information, QString::fromUtf8(kAboutText));
}

void TForm1::Button3Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
  // A run in progress stops at its next file and is waited for, so nothing writes into Upload
  // after the window is gone.
  if (job_) {
    pollTimer_.stop();
    job_->RequestCancel();
    job_->Wait();
    job_.reset();
    SetRunControlsEnabled(true);
  }
  event->accept();
}
