#pragma once
// TForm1, Dravimont's only window: a folder tree to choose the clean client folder, Build, About,
// Quit and a progress bar. The run itself is a BuildJob on a worker thread that a timer polls.
#include <QModelIndex>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

#include "builder/build_job.h"

class QFileSystemModel;
class QProgressBar;
class QPushButton;
class QTreeView;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The folder selected in the tree; empty when none is. The selection is always shown: its
  // branch is open and the tree scrolls to it.
  QString SelectedFolder() const;
  // Selects path in the tree and shows it; false when the tree has no such folder.
  bool SelectFolder(const QString& path);
  bool IsBuilding() const { return job_ != nullptr; }
  const std::string& UpdaterName() const { return updaterName_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void PollBuild();
  // The password of a protected signing key, asked in a dialog; throws when it is cancelled.
  std::string AskKeyPassword(const std::string& keyPath);
  void SetRunControlsEnabled(bool enabled);
  void ShowSelection();
  void SelectCollapsedAncestor(const QModelIndex& collapsed);

  QTreeView* shellTreeView1_ = nullptr;
  QFileSystemModel* folderModel_ = nullptr;
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* button3_ = nullptr;
  QProgressBar* progressBar1_ = nullptr;
  QTimer pollTimer_;
  QTimer followTimer_;
  bool followSelection_ = true;
  std::string updaterName_;
  std::unique_ptr<BuildJob> job_;
};
