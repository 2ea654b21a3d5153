// TForm1 offscreen: its layout, and Build runs driven by clicks with the closing message box
// answered through the message box seam.
#include "builder/gui/b_upd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/gui/message_box.h"
#include "tests/builder/folder_snapshot.h"
#include "tests/support/noise.h"
#include "tests/support/temp_dir.h"

namespace {

void WriteFile(const QString& path, const QByteArray& content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  ASSERT_EQ(f.write(content), content.size());
}

QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

bool HoldsAnArchive(const QString& folder) {
  return !QDir(folder).entryList({"*.zip"}, QDir::Files).isEmpty();
}

// A minisign secret key protected by the password "dialog password" (scrypt with limits that
// unlock quickly; minisign itself signs with it) and its public key.
const char* const kProtectedKey =
    "untrusted comment: minisign encrypted secret key\n"
    "RWRTY0IyenOzpVC2WOJ2+chcHOyb38XEH1/UYbyu1VFgxtbRHoAAAAgAAAAAAAAAAAEAAAAAvKke0mAhlYRgPthvMbC9K"
    "ZfhyZvPHxIsjMQ1QbNDNmDrAMB+npi2dsRA2RGrXTnttuAaffGH8hOqMuUMLCNt+rruP9N/7vEgAmq6oii69EOEQd9wcR"
    "rn0hyj71Zz3jQDXvb18W4IzhI=\n";
const char* const kProtectedPublicKey = "RWTbIfEY3XtpyDOyYmZuhA/gSsLxE830c06JfcyRf77LKZ7WIFetlTyx";

// minisign -V of file; "" when it verified, else what it said.
std::string MinisignVerify(const QString& file) {
  QProcess p;
  p.start("minisign", {"-V", "-P", kProtectedPublicKey, "-m", file});
  if (!p.waitForFinished(60000)) return "minisign did not finish";
  if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return {};
  return (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
}

// Answers the next password dialog with text (or cancels it when text is null) as soon as it
// shows.
class PasswordAnswerer {
 public:
  explicit PasswordAnswerer(QString text) : text_(std::move(text)) {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      poll_.stop();
      shown_ = true;
      echo_ = dialog->textEchoMode();
      if (text_.isNull()) {
        dialog->reject();
      } else {
        dialog->setTextValue(text_);
        dialog->accept();
      }
    });
    poll_.start(10);
  }
  bool Shown() const { return shown_; }
  QLineEdit::EchoMode Echo() const { return echo_; }

 private:
  QString text_;
  QTimer poll_;
  bool shown_ = false;
  QLineEdit::EchoMode echo_ = QLineEdit::Normal;
};

// Each test starts in an empty working folder of its own (where the window writes Upload/) with
// an empty clean folder beside it, and with no message box recorded.
class BUpdWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    work_ = QString::fromStdString(tmp_.str()) + "/work";
    clean_ = QString::fromStdString(tmp_.str()) + "/clean";
    ASSERT_TRUE(QDir().mkpath(work_));
    ASSERT_TRUE(QDir().mkpath(clean_));
    previous_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work_));
    MessageBox::ResetRecord();
  }

  void TearDown() override { QDir::setCurrent(previous_); }

  // The window shown with the clean folder chosen: its Build button, or nullptr when the folder
  // could not be chosen or the button is missing.
  QPushButton* ShownOnTheCleanFolder(TForm1& form) {
    form.show();
    if (!form.SelectFolder(clean_)) return nullptr;
    return form.findChild<QPushButton*>("Button1");
  }

  TempDir tmp_;
  QString work_;
  QString clean_;
  QString previous_;
};

TEST_F(BUpdWindowTest, LayoutFollowsTheWindowDefinition) {
  TForm1 form;
  form.show();
  EXPECT_EQ(form.windowTitle(), QString("  Dravimont v0.801a"));
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(form.size(), QSize(305, 315));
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
    ASSERT_NE(button, nullptr) << c.name;
    EXPECT_EQ(button->geometry(), c.geometry) << c.name;
    EXPECT_EQ(button->text(), QString(c.text)) << c.name;
  }
  auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->geometry(), QRect(4, 4, 219, 277));
  auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->geometry(), QRect(4, 286, 219, 25));
  EXPECT_EQ(bar->minimum(), 0);
  // The tree holds folders only, starts at the file system's root, and opens on the home
  // folder.
  auto* model = qobject_cast<QFileSystemModel*>(tree->model());
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->filePath(tree->rootIndex()), QString("/"));
  EXPECT_FALSE(model->filter().testFlag(QDir::Files));
  EXPECT_EQ(QDir(form.SelectedFolder()), QDir(QDir::homePath()));
  EXPECT_TRUE(tree->isExpanded(model->index(QDir::homePath()).parent()));
}

// A home folder deep below the root, with many folders listed before it: the listing arrives
// after the window is up and pushes the home folder down, and the tree must follow it.
TEST_F(BUpdWindowTest, SelectionIsShownOnceTheTreeHasLoaded) {
  const QString deep = QString::fromStdString(tmp_.str()) + "/m/home/player";
  ASSERT_TRUE(QDir().mkpath(deep + "/game"));
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(tmp_.str()) + QString("/m/a%1").arg(i)));
  }
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", deep.toUtf8());
  TForm1 form;
  qputenv("HOME", home);
  auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
  ASSERT_NE(tree, nullptr);
  auto* model = qobject_cast<QFileSystemModel*>(tree->model());
  QStringList loaded;
  QObject::connect(model, &QFileSystemModel::directoryLoaded,
                   [&loaded](const QString& path) { loaded << path; });
  form.show();

  // Every folder on the way down has been listed, and its rows sorted in.
  QStringList chain;
  for (QDir up(deep); !up.isRoot(); up.cdUp()) chain << QDir::cleanPath(up.path() + "/..");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return std::all_of(chain.begin(), chain.end(),
                           [&](const QString& path) { return loaded.contains(path); });
      },
      60000))
      << loaded.join(' ').toStdString();
  QTest::qWait(200);

  EXPECT_EQ(form.SelectedFolder(), deep);
  const QModelIndex selected = tree->currentIndex();
  for (QModelIndex up = selected.parent(); up.isValid() && up != tree->rootIndex();
       up = up.parent()) {
    EXPECT_TRUE(tree->isExpanded(up)) << model->filePath(up).toStdString();
  }
  EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(selected)));
}

// Whatever closes over the selection, Build never packs a folder the operator cannot see.
TEST_F(BUpdWindowTest, CollapsedSelectionIsNeverPacked) {
  WriteFile(clean_ + "/sub/inner/a.txt", "a");
  TForm1 form;
  form.show();
  auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
  ASSERT_NE(tree, nullptr);
  auto* model = qobject_cast<QFileSystemModel*>(tree->model());
  ASSERT_TRUE(form.SelectFolder(clean_ + "/sub/inner"));
  EXPECT_EQ(form.SelectedFolder(), clean_ + "/sub/inner");

  // The operator closes a branch above the selection: the branch takes the selection.
  tree->collapse(model->index(clean_));
  EXPECT_EQ(form.SelectedFolder(), clean_);
  EXPECT_TRUE(tree->selectionModel()->isSelected(model->index(clean_)));

  // A selection hidden in a closed branch by any other way (here the tree closes it without
  // telling anyone) counts as none.
  ASSERT_TRUE(form.SelectFolder(clean_ + "/sub/inner"));
  {
    const QSignalBlocker quiet(tree);
    tree->collapse(model->index(clean_ + "/sub"));
  }
  EXPECT_EQ(model->filePath(tree->currentIndex()), clean_ + "/sub/inner");
  EXPECT_FALSE(tree->isExpanded(model->index(clean_ + "/sub")));
  EXPECT_EQ(form.SelectedFolder(), QString());
  MessageBox::SetNextAnswer(QMessageBox::Ok);
  QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  EXPECT_EQ(MessageBox::LastText(), QString("Select the clean client folder first."));
  EXPECT_FALSE(form.IsBuilding());
  EXPECT_FALSE(QFile::exists(work_ + "/Upload"));
}

// The window is a tool window, yet the program's only one: closing it, by Quit or by its close
// box, ends the event loop and with it the program.
TEST_F(BUpdWindowTest, QuitAndTheCloseBoxEndTheProgram) {
  const struct {
    const char* way;
    std::function<void(TForm1&)> close;
  } ways[] = {
      {"Quit",
       [](TForm1& f) { QTest::mouseClick(f.findChild<QPushButton*>("Button3"), Qt::LeftButton); }},
      {"close box", [](TForm1& f) { f.close(); }},
  };
  for (const auto& w : ways) {
    TForm1 form;
    EXPECT_TRUE(form.testAttribute(Qt::WA_QuitOnClose)) << w.way;
    form.show();
    QTimer::singleShot(0, &form, [&form, &w] { w.close(form); });
    // Only keeps a broken build from hanging the test run; exit status 2 then fails it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    watchdog.start(60000);
    EXPECT_EQ(QCoreApplication::exec(), 0) << w.way;
    EXPECT_FALSE(form.isVisible()) << w.way;
  }
}

TEST_F(BUpdWindowTest, BuildPacksTheSelectedFolder) {
  WriteFile(work_ + "/settings.ini", "[main]\r\nCustomName=Launcher.bin\r\nServer=192.0.2.1\r\n");
  WriteFile(clean_ + "/Launcher.bin", "updater");
  WriteFile(clean_ + "/a.txt", "a");
  WriteFile(clean_ + "/sub/b.txt", "b");

  TForm1 form;  // reads CustomName when it is made
  form.show();
  EXPECT_EQ(form.UpdaterName(), std::string("Launcher.bin"));
  ASSERT_TRUE(form.SelectFolder(clean_));
  auto* build = form.findChild<QPushButton*>("Button1");
  auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
  auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
  ASSERT_TRUE(build != nullptr && tree != nullptr && bar != nullptr);

  MessageBox::SetNextAnswer(QMessageBox::Ok);
  QTest::mouseClick(build, Qt::LeftButton);
  // Until the run has ended, no second run can be started and the folder cannot change.
  EXPECT_TRUE(form.IsBuilding());
  EXPECT_FALSE(build->isEnabled());
  EXPECT_FALSE(tree->isEnabled());
  EXPECT_TRUE(form.findChild<QPushButton*>("Button2")->isEnabled());
  EXPECT_TRUE(form.findChild<QPushButton*>("Button3")->isEnabled());

  ASSERT_TRUE(QTest::qWaitFor([] { return MessageBox::ShownCount() == 1; }, 120000));
  EXPECT_EQ(MessageBox::LastText(), QString("Done.3 files packed."));
  EXPECT_EQ(MessageBox::LastIcon(), QMessageBox::Information);
  EXPECT_FALSE(form.IsBuilding());
  EXPECT_TRUE(build->isEnabled());
  EXPECT_TRUE(tree->isEnabled());
  EXPECT_EQ(bar->value(), 0);

  QList<QByteArray> lines = ReadFile(work_ + "/Upload/updates.lst").split('\n');
  ASSERT_EQ(lines.size(), 10);  // nine lines, each ending in CR LF
  EXPECT_TRUE(lines[1].startsWith("IAM=Launcher.bin|"));
  EXPECT_EQ(lines[3], QByteArray("Server=192.0.2.1\r"));
  EXPECT_EQ(lines[6], QByteArray("fcount=2\r"));
  EXPECT_TRUE(lines[7].startsWith("F1=a.txt|"));
  EXPECT_TRUE(lines[8].startsWith("F2=sub\\b.txt|"));
  EXPECT_TRUE(lines[8].endsWith("|n\r"));
  EXPECT_EQ(lines[9], QByteArray());
}

// CustomName names the updater for the window's life; Server and ModHost are read again at every
// build. None of them is ever written back.
TEST_F(BUpdWindowTest, CustomNameIsReadOnceAndTheListsSettingsAtEveryBuild) {
  const QByteArray first = "[main]\r\nCustomName=Launcher.bin\r\nServer=192.0.2.1\r\n";
  const QByteArray second =
      "[main]\r\nCustomName=Other.bin\r\nServer=198.51.100.2\r\nModHost=1\r\n";
  WriteFile(work_ + "/settings.ini", first);
  WriteFile(clean_ + "/Launcher.bin", "updater");
  WriteFile(clean_ + "/Other.bin", "another program");
  TForm1 form;
  QPushButton* build = ShownOnTheCleanFolder(form);
  ASSERT_NE(build, nullptr);
  const struct {
    const QByteArray& settings;
    const char* misc;
  } builds[] = {{first, "[misc]\r\nServer=192.0.2.1\r\nModifyHost=0\r\n"},
                {second, "[misc]\r\nServer=198.51.100.2\r\nModifyHost=1\r\n"}};
  int shown = 0;
  for (const auto& b : builds) {
    SCOPED_TRACE(b.misc);
    WriteFile(work_ + "/settings.ini", b.settings);
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(build, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return MessageBox::ShownCount() == shown + 1; }, 120000));
    ++shown;
    EXPECT_EQ(MessageBox::LastText(), QString("Done.2 files packed."));
    const QByteArray list = ReadFile(work_ + "/Upload/updates.lst");
    EXPECT_TRUE(list.startsWith("[self]\r\nIAM=Launcher.bin|")) << list.toStdString();
    EXPECT_TRUE(list.contains(b.misc)) << list.toStdString();
    EXPECT_TRUE(list.contains("\r\nF1=Other.bin|")) << list.toStdString();
    EXPECT_EQ(ReadFile(work_ + "/settings.ini"), b.settings);
  }
}

TEST_F(BUpdWindowTest, SignKeyInTheSettingsSignsTheBuild) {
  qunsetenv("DRAVIMONT_KEY_PASSWORD");
  const QString key = QString::fromStdString(tmp_.str()) + "/operator.key";
  WriteFile(key, kProtectedKey);
  WriteFile(work_ + "/settings.ini", "[main]\r\nSignKey=" + key.toUtf8() + "\r\nValidDays=3\r\n");
  WriteFile(clean_ + "/Ostrivane.exe", "updater");
  WriteFile(clean_ + "/a.txt", "a");
  TForm1 form;
  QPushButton* build = ShownOnTheCleanFolder(form);
  ASSERT_NE(build, nullptr);

  const struct {
    const char* what;
    QString answer;  // null: the dialog is cancelled
    const char* message;
    bool built;
  } cases[] = {
      {"cancelled", QString(), "No password was given for the signing key", false},
      {"wrong password", "Dialog password", "Wrong password for the signing key", false},
      {"right password", "dialog password", "Done.2 files packed.", true},
  };
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PasswordAnswerer answerer(c.answer);
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(build, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return MessageBox::ShownCount() == shown + 1; }, 120000));
    ++shown;
    EXPECT_TRUE(answerer.Shown());
    EXPECT_EQ(answerer.Echo(), QLineEdit::Password);
    EXPECT_TRUE(MessageBox::LastText().startsWith(c.message))
        << MessageBox::LastText().toStdString();
    EXPECT_EQ(MessageBox::LastIcon(), c.built ? QMessageBox::Information : QMessageBox::Critical);
    // A key that cannot be used stops the build before anything is written.
    EXPECT_EQ(QDir(work_ + "/Upload").exists(), c.built);
  }
  EXPECT_EQ(MinisignVerify(work_ + "/Upload/updates.lst"), "");
  EXPECT_EQ(MinisignVerify(work_ + "/Upload/Ostrivane.exe.zip"), "");
  EXPECT_TRUE(ReadFile(work_ + "/Upload/updates.lst").contains("\r\nExpires="));

  // Given in the environment, the password is not asked for.
  qputenv("DRAVIMONT_KEY_PASSWORD", "dialog password");
  PasswordAnswerer none("unused");
  MessageBox::SetNextAnswer(QMessageBox::Ok);
  QTest::mouseClick(build, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return MessageBox::ShownCount() == shown + 1; }, 120000));
  EXPECT_EQ(MessageBox::LastText(), QString("Done.2 files packed."));
  EXPECT_FALSE(none.Shown());
  qunsetenv("DRAVIMONT_KEY_PASSWORD");
}

TEST_F(BUpdWindowTest, ClosingMessagesOfOtherEndings) {
  WriteFile(clean_ + "/a.txt", "no updater here");
  TForm1 form;
  form.show();
  auto* build = form.findChild<QPushButton*>("Button1");
  ASSERT_NE(build, nullptr);

  ASSERT_TRUE(form.SelectFolder(clean_));
  MessageBox::SetNextAnswer(QMessageBox::Ok);
  QTest::mouseClick(build, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return MessageBox::ShownCount() == 1; }, 120000));
  EXPECT_EQ(MessageBox::LastText(), QString("Ostrivane.exe not found in \"clean\" directory"));
  EXPECT_FALSE(QFile::exists(work_ + "/Upload/updates.lst"));

  WriteFile(clean_ + "/Ostrivane.exe", "updater");
  WriteFile(clean_ + "/bad|name", "x");
  MessageBox::SetNextAnswer(QMessageBox::Ok);
  QTest::mouseClick(build, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([] { return MessageBox::ShownCount() == 2; }, 120000));
  EXPECT_TRUE(MessageBox::LastText().startsWith("Cannot pack \"" + clean_ + "/bad|name\""))
      << MessageBox::LastText().toStdString();
  EXPECT_EQ(MessageBox::LastIcon(), QMessageBox::Critical);

  auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
  ASSERT_NE(tree, nullptr);
  tree->clearSelection();
  tree->setCurrentIndex(QModelIndex());
  MessageBox::SetNextAnswer(QMessageBox::Ok);
  QTest::mouseClick(build, Qt::LeftButton);
  EXPECT_EQ(MessageBox::ShownCount(), 3);
  EXPECT_EQ(MessageBox::LastText(), QString("Select the clean client folder first."));
  EXPECT_FALSE(form.IsBuilding());
}

TEST_F(BUpdWindowTest, AboutShowsARealBoxThatCanBeAnswered) {
  TForm1 form;
  form.show();
  QString seen;
  // Nothing answers in advance: the real modal box opens; a timer finds it and presses OK.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&seen, &poll] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    poll.stop();
    seen = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  poll.start(10);
  QTest::mouseClick(form.findChild<QPushButton*>("Button2"), Qt::LeftButton);
  EXPECT_TRUE(seen.startsWith("Dravimont 0.801a")) << seen.toStdString();
  EXPECT_EQ(MessageBox::ShownCount(), 1);
}

// Quit or the close box in the middle of a build that would replace a package: the build stops,
// and the package players fetch is the earlier one, byte for byte and in the same folder, with
// nothing of the stopped build beside it.
TEST_F(BUpdWindowTest, ClosingDuringARunOverAnEarlierPackageKeepsIt) {
  const struct {
    const char* way;
    std::function<void(TForm1&)> close;
  } ways[] = {
      {"Quit",
       [](TForm1& f) { QTest::mouseClick(f.findChild<QPushButton*>("Button3"), Qt::LeftButton); }},
      {"close box", [](TForm1& f) { f.close(); }},
  };
  const std::filesystem::path upload = tmp_.path() / "work" / "Upload";
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    ASSERT_TRUE(QDir(clean_).removeRecursively());
    WriteFile(clean_ + "/Ostrivane.exe", "updater");
    WriteFile(clean_ + "/a.txt", "a");
    WriteFile(clean_ + "/d/b.txt", "b");
    TForm1 form;
    QPushButton* build = ShownOnTheCleanFolder(form);
    ASSERT_NE(build, nullptr);
    const int shown = MessageBox::ShownCount();
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(build, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return MessageBox::ShownCount() == shown + 1; }, 120000));
    ASSERT_EQ(MessageBox::LastText(), QString("Done.3 files packed."));
    const auto before = Snapshot(upload);
    ASSERT_EQ(before.count("a.txt.zip"), 1u);
    struct stat uploadBefore {};
    ASSERT_EQ(::stat(upload.c_str(), &uploadBefore), 0);

    WriteFile(clean_ + "/a.txt", "changed");
    for (uint32_t i = 1; i <= 48; ++i)
      WriteFile(clean_ + QString("/big/f%1.bin").arg(i),
                QByteArray::fromStdString(Noise(2 << 20, i)));
    MessageBox::SetNextAnswer(QMessageBox::Ok);  // should the build end before it is stopped
    QTest::mouseClick(build, Qt::LeftButton);
    // The bar counts the archives made out of every file the walk met.
    auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
    ASSERT_NE(bar, nullptr);
    const bool archiveMade = QTest::qWaitFor(
        [&] { return HoldsAnArchive(work_ + "/Upload.staging") && bar->value() > 0; }, 60000);
    const int barMaximum = bar->maximum();
    w.close(form);
    ASSERT_TRUE(archiveMade);
    EXPECT_EQ(barMaximum, 51);
    EXPECT_FALSE(form.IsBuilding());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(MessageBox::ShownCount(), shown + 1);  // a stopped run has nothing to announce

    EXPECT_EQ(Differences(Snapshot(upload), before), std::vector<std::string>{});
    struct stat uploadAfter {};
    ASSERT_EQ(::stat(upload.c_str(), &uploadAfter), 0);
    EXPECT_EQ(uploadAfter.st_ino, uploadBefore.st_ino);
    EXPECT_FALSE(QFileInfo::exists(work_ + "/Upload.staging"));
    EXPECT_FALSE(QFileInfo::exists(work_ + "/Upload.retired"));
  }
}

TEST_F(BUpdWindowTest, ClosingDuringARunStopsItAndLeavesUploadAsItWas) {
  WriteFile(clean_ + "/Ostrivane.exe", "updater");
  QByteArray chunk(20000, 'x');
  for (int i = 0; i < 300; ++i) {
    chunk[i % chunk.size()] = static_cast<char>(i);
    WriteFile(clean_ + QString("/f%1.bin").arg(i, 3, 10, QChar('0')), chunk);
  }
  TForm1 form;
  form.show();
  ASSERT_TRUE(form.SelectFolder(clean_));
  QTest::mouseClick(form.findChild<QPushButton*>("Button1"), Qt::LeftButton);
  EXPECT_TRUE(form.IsBuilding());
  EXPECT_TRUE(form.close());  // returns only once the run has stopped
  EXPECT_FALSE(form.IsBuilding());
  EXPECT_EQ(MessageBox::ShownCount(), 0);  // a stopped run has nothing to announce

  // Whatever the run got through was made in the staging folder, which is gone; there was no
  // package before, and there is none now.
  EXPECT_FALSE(QFileInfo::exists(work_ + "/Upload"));
  EXPECT_FALSE(QFileInfo::exists(work_ + "/Upload.staging"));
}

}  // namespace
