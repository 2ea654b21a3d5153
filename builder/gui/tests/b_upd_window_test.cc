// TForm1 offscreen: its layout, and Build runs driven by clicks with the closing message box
// answered through the message box seam.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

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

// minisign -V of file with the public key file; "" when it verified, else what it said.
QString MinisignVerify(const QString& file, const QString& publicKeyFile) {
  QProcess p;
  p.start("minisign", {"-V", "-p", publicKeyFile, "-m", file});
  if (!p.waitForFinished(60000)) return "minisign did not finish";
  if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// A password-protected minisign key (scrypt with limits that unlock quickly) and its public key,
// kept beside this test.
QString Fixture(const char* name) { return QString(OST_GUI_TEST_DIR) + "/" + name; }

// Answers the next password dialog with text (or cancels it when text is null) as soon as it
// shows; returns whether one was shown.
class PasswordAnswerer : public QObject {
 public:
  explicit PasswordAnswerer(QString text) : text_(std::move(text)) {
    connect(&poll_, &QTimer::timeout, this, [this] {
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

  void signKeyInTheSettingsSignsTheBuild() {
    qunsetenv("DRAVIMONT_KEY_PASSWORD");
    QVERIFY(QFile::copy(Fixture("protected.key"), tmp_.path() + "/operator.key"));
    WriteFile(
        work_ + "/settings.ini",
        "[main]\r\nSignKey=" + (tmp_.path() + "/operator.key").toUtf8() + "\r\nValidDays=3\r\n");
    WriteFile(clean_ + "/Ostrivane.exe", "updater");
    WriteFile(clean_ + "/a.txt", "a");
    TForm1 form;
    form.show();
    QVERIFY(form.SelectFolder(clean_));
    auto* build = form.findChild<QPushButton*>("Button1");

    struct Case {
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
    for (const Case& c : cases) {
      PasswordAnswerer answerer(c.answer);
      MessageBox::SetNextAnswer(QMessageBox::Ok);
      QTest::mouseClick(build, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(MessageBox::ShownCount() == shown + 1, 120000);
      ++shown;
      QVERIFY2(answerer.Shown(), c.what);
      QCOMPARE(answerer.Echo(), QLineEdit::Password);
      QVERIFY2(MessageBox::LastText().startsWith(c.message), qPrintable(MessageBox::LastText()));
      QCOMPARE(MessageBox::LastIcon(), c.built ? QMessageBox::Information : QMessageBox::Critical);
      // A key that cannot be used stops the build before anything is written.
      QCOMPARE(QDir(work_ + "/Upload").exists(), c.built);
    }
    QCOMPARE(MinisignVerify(work_ + "/Upload/updates.lst", Fixture("protected.pub")), QString());
    QCOMPARE(MinisignVerify(work_ + "/Upload/Ostrivane.exe.zip", Fixture("protected.pub")),
             QString());
    QVERIFY(ReadFile(work_ + "/Upload/updates.lst").contains("\r\nExpires="));

    // Given in the environment, the password is not asked for.
    qputenv("DRAVIMONT_KEY_PASSWORD", "dialog password");
    PasswordAnswerer none("unused");
    MessageBox::SetNextAnswer(QMessageBox::Ok);
    QTest::mouseClick(build, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(MessageBox::ShownCount() == shown + 1, 120000);
    QCOMPARE(MessageBox::LastText(), QString("Done.2 files packed."));
    QVERIFY(!none.Shown());
    qunsetenv("DRAVIMONT_KEY_PASSWORD");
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
