// TForm1 offscreen: its layout, and Build runs driven by clicks with the closing message box
// answered through the message box seam.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>
#include <functional>

#include "builder/gui/b_upd.h"
#include "builder/gui/message_box.h"

namespace {

void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(content), content.size());
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

}  // namespace

class BUpdWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QVERIFY(tmp_.isValid());
    work_ = tmp_.path() + "/work";
    clean_ = tmp_.path() + "/clean";
    QVERIFY(QDir().mkpath(work_));
    QVERIFY(QDir().mkpath(clean_));
    previous_ = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work_));
    MessageBox::ResetRecord();
  }

  void cleanup() {
    QDir::setCurrent(previous_);
    QDir(tmp_.path()).removeRecursively();
    QDir().mkpath(tmp_.path());
  }

  void layoutFollowsTheWindowDefinition() {
    TForm1 form;
    form.show();
    QCOMPARE(form.windowTitle(), QString("  Dravimont v0.801a"));
    QVERIFY(form.windowFlags().testFlag(Qt::Tool));
    QCOMPARE(form.size(), QSize(305, 315));
    struct Control {
      const char* name;
      QRect geometry;
      const char* text;
    };
    const Control controls[] = {{"Button1", {228, 4, 75, 25}, "Build"},
                                {"Button2", {228, 32, 75, 25}, "About"},
                                {"Button3", {228, 286, 75, 25}, "Quit"}};
    for (const Control& c : controls) {
      auto* button = form.findChild<QPushButton*>(c.name);
      QVERIFY2(button != nullptr, c.name);
      QCOMPARE(button->geometry(), c.geometry);
      QCOMPARE(button->text(), QString(c.text));
    }
    auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
    QVERIFY(tree != nullptr);
    QCOMPARE(tree->geometry(), QRect(4, 4, 219, 277));
    auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
    QVERIFY(bar != nullptr);
    QCOMPARE(bar->geometry(), QRect(4, 286, 219, 25));
    QCOMPARE(bar->minimum(), 0);
    // The tree holds folders only, starts at the file system's root, and opens on the home
    // folder.
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    QVERIFY(model != nullptr);
    QCOMPARE(model->filePath(tree->rootIndex()), QString("/"));
    QVERIFY(!model->filter().testFlag(QDir::Files));
    QCOMPARE(QDir(form.SelectedFolder()), QDir(QDir::homePath()));
    QVERIFY(tree->isExpanded(model->index(QDir::homePath()).parent()));
  }

  // A home folder deep below the root, with many folders listed before it: the listing arrives
  // after the window is up and pushes the home folder down, and the tree must follow it.
  void selectionIsShownOnceTheTreeHasLoaded() {
    const QString deep = tmp_.path() + "/m/home/player";
    QVERIFY(QDir().mkpath(deep + "/game"));
    for (int i = 0; i < 60; ++i) QVERIFY(QDir().mkpath(tmp_.path() + QString("/m/a%1").arg(i)));
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", deep.toUtf8());
    TForm1 form;
    qputenv("HOME", home);
    auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
    form.show();

    // Every folder on the way down has been listed, and its rows sorted in.
    QStringList chain;
    for (QDir up(deep); !up.isRoot(); up.cdUp()) chain << QDir::cleanPath(up.path() + "/..");
    auto listed = [&] {
      QStringList paths;
      for (const QList<QVariant>& signal : loaded) paths << signal.at(0).toString();
      for (const QString& path : chain) {
        if (!paths.contains(path)) return false;
      }
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listed(), 60000);
    QTest::qWait(200);

    QCOMPARE(form.SelectedFolder(), deep);
    const QModelIndex selected = tree->currentIndex();
    for (QModelIndex up = selected.parent(); up.isValid() && up != tree->rootIndex();
         up = up.parent()) {
      QVERIFY2(tree->isExpanded(up), qPrintable(model->filePath(up)));
    }
    QVERIFY(tree->viewport()->rect().contains(tree->visualRect(selected)));
  }

  // Whatever closes over the selection, Build never packs a folder the operator cannot see.
  void collapsedSelectionIsNeverPacked() {
    WriteFile(clean_ + "/sub/inner/a.txt", "a");
    TForm1 form;
    form.show();
    auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    QVERIFY(form.SelectFolder(clean_ + "/sub/inner"));
    QCOMPARE(form.SelectedFolder(), clean_ + "/sub/inner");

    // The operator closes a branch above the selection: the branch takes the selection.
    tree->collapse(model->index(clean_));
    QCOMPARE(form.SelectedFolder(), clean_);
    QVERIFY(tree->selectionModel()->isSelected(model->index(clean_)));

    // A selection hidden in a closed branch by any other way (here the tree closes it without
    // telling anyone) counts as none.
    QVERIFY(form.SelectFolder(clean_ + "/sub/inner"));
    {
      const QSignalBlocker quiet(tree);
      tree->collapse(model->index(clean_ + "/sub"));
    }
    QCOMPARE(model->filePath(tree->currentIndex()), clean_ + "/sub/inner");
    QVERIFY(!tree->isExpanded(model->index(clean_ + "/sub")));
    QCOMPARE(form.SelectedFolder(), QString());
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QCOMPARE(MessageBox::LastText(), QString("Select the clean client folder first."));
    QVERIFY(!form.IsBuilding());
    QVERIFY(!QFile::exists(work_ + "/Upload"));
  }

  // The window is a tool window, yet the program's only one: closing it, by Quit or by its close
  // box, ends the event loop and with it the program.
  void quitAndTheCloseBoxEndTheProgram() {
    const struct {
      const char* way;
      std::function<void(TForm1&)> close;
    } ways[] = {
        {"Quit",
         [](TForm1& f) {
           QTest::mouseClick(f.findChild<QPushButton*>("Button3"), Qt::LeftButton);
         }},
        {"close box", [](TForm1& f) { f.close(); }},
    };
    for (const auto& w : ways) {
      TForm1 form;
      QVERIFY(form.testAttribute(Qt::WA_QuitOnClose));
      form.show();
      QTimer::singleShot(0, &form, [&form, &w] { w.close(form); });
      // Only keeps a broken build from hanging the test run; exit status 2 then fails it.
      QTimer watchdog;
      watchdog.setSingleShot(true);
      connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
      watchdog.start(60000);
      QVERIFY2(QCoreApplication::exec() == 0, w.way);
      QVERIFY2(!form.isVisible(), w.way);
    }
  }

  void buildPacksTheSelectedFolder() {
    WriteFile(work_ + "/settings.ini", "[main]\r\nCustomName=Launcher.bin\r\nServer=192.0.2.1\r\n");
    WriteFile(clean_ + "/Launcher.bin", "updater");
    WriteFile(clean_ + "/a.txt", "a");
    WriteFile(clean_ + "/sub/b.txt", "b");

    TForm1 form;  // reads CustomName when it is made
    form.show();
    QCOMPARE(form.UpdaterName(), std::string("Launcher.bin"));
    QVERIFY(form.SelectFolder(clean_));
    auto* build = form.findChild<QPushButton*>("Button1");
    auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
    auto* bar = form.findChild<QProgressBar*>("ProgressBar1");

    MessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(build, Qt::LeftButton);
    // Until the run has ended, no second run can be started and the folder cannot change.
    QVERIFY(form.IsBuilding());
    QVERIFY(!build->isEnabled());
    QVERIFY(!tree->isEnabled());
    QVERIFY(form.findChild<QPushButton*>("Button2")->isEnabled());
    QVERIFY(form.findChild<QPushButton*>("Button3")->isEnabled());

    QTRY_VERIFY_WITH_TIMEOUT(MessageBox::ShownCount() == 1, 120000);
    QCOMPARE(MessageBox::LastText(), QString("Done.3 files packed."));
    QCOMPARE(MessageBox::LastIcon(), QMessageBox::Information);
    QVERIFY(!form.IsBuilding());
    QVERIFY(build->isEnabled());
    QVERIFY(tree->isEnabled());
    QCOMPARE(bar->value(), 0);

    QList<QByteArray> lines = ReadFile(work_ + "/Upload/updates.lst").split('\n');
    QCOMPARE(lines.size(), 10);  // nine lines, each ending in CR LF
    QVERIFY(lines[1].startsWith("IAM=Launcher.bin|"));
    QCOMPARE(lines[3], QByteArray("Server=192.0.2.1\r"));
    QCOMPARE(lines[6], QByteArray("fcount=2\r"));
    QVERIFY(lines[7].startsWith("F1=a.txt|"));
    QVERIFY(lines[8].startsWith("F2=sub\\b.txt|"));
    QVERIFY(lines[8].endsWith("|n\r"));
    QCOMPARE(lines[9], QByteArray());
  }

  void closingMessagesOfOtherEndings() {
    WriteFile(clean_ + "/a.txt", "no updater here");
    TForm1 form;
    form.show();
    auto* build = form.findChild<QPushButton*>("Button1");

    QVERIFY(form.SelectFolder(clean_));
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(build, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(MessageBox::ShownCount() == 1, 120000);
    QCOMPARE(MessageBox::LastText(), QString("Ostrivane.exe not found in \"clean\" directory"));
    QVERIFY(!QFile::exists(work_ + "/Upload/updates.lst"));

    WriteFile(clean_ + "/Ostrivane.exe", "updater");
    WriteFile(clean_ + "/bad|name", "x");
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(build, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(MessageBox::ShownCount() == 2, 120000);
    QVERIFY(MessageBox::LastText().startsWith("Cannot pack \"" + clean_ + "/bad|name\""));
    QCOMPARE(MessageBox::LastIcon(), QMessageBox::Critical);

    auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
    tree->clearSelection();
    tree->setCurrentIndex(QModelIndex());
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(build, Qt::LeftButton);
    QCOMPARE(MessageBox::ShownCount(), 3);
    QCOMPARE(MessageBox::LastText(), QString("Select the clean client folder first."));
    QVERIFY(!form.IsBuilding());
  }

  void aboutShowsARealBoxThatCanBeAnswered() {
    TForm1 form;
    form.show();
    QString seen;
    // Nothing answers in advance: the real modal box opens; a timer finds it and presses OK.
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&seen, &poll] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      poll.stop();
      seen = box->text();
      box->button(QMessageBox::Ok)->click();
    });
    poll.start(10);
    QTest::mouseClick(form.findChild<QPushButton*>("Button2"), Qt::LeftButton);
    QVERIFY(seen.startsWith("Dravimont 0.801a"));
    QCOMPARE(MessageBox::ShownCount(), 1);
  }

  void closingDuringARunStopsItAndLeavesWholeLines() {
    WriteFile(clean_ + "/Ostrivane.exe", "updater");
    QByteArray chunk(20000, 'x');
    for (int i = 0; i < 300; ++i) {
      chunk[i % chunk.size()] = static_cast<char>(i);
      WriteFile(clean_ + QString("/f%1.bin").arg(i, 3, 10, QChar('0')), chunk);
    }
    TForm1 form;
    form.show();
    QVERIFY(form.SelectFolder(clean_));
    QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QVERIFY(form.IsBuilding());
    QVERIFY(form.close());  // returns only once the run has stopped
    QVERIFY(!form.IsBuilding());
    QCOMPARE(MessageBox::ShownCount(), 0);  // a stopped run has nothing to announce

    // Whatever the run got through, the list is whole lines, numbered without gaps.
    QByteArray list = ReadFile(work_ + "/Upload/updates.lst");
    QVERIFY(list.isEmpty() || list.endsWith("\r\n"));
    int expected = 1;
    for (const QByteArray& line : list.split('\n')) {
      if (!line.startsWith("F")) continue;
      QVERIFY2(line.startsWith("F" + QByteArray::number(expected) + "="), line.constData());
      ++expected;
    }
  }

 private:
  QTemporaryDir tmp_;
  QString work_;
  QString clean_;
  QString previous_;
};

QTEST_MAIN(BUpdWindowTest)
#include "b_upd_window_test.moc"
