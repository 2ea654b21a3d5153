#include "updater/ui/settings_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/ui/message_box_answerer.h"
#include "updater/ui/window_drag.h"

namespace {

namespace fs = std::filesystem;

// Each test runs with a fresh game folder as the current folder, as the program does.
class SettingsFormTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(game_.path());
    fs::create_directory(game_.path() / "system");
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(OptionFile(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::current_path(previous_);
  }

  fs::path OptionFile() const { return game_.path() / "system" / "option.ini"; }
  void WriteOptions(const std::string& text) const { game_.Write("system/option.ini", text); }
  std::string ReadOptions() const { return game_.Read("system/option.ini"); }

  // A dialog as the program makes it: created, shaped, loaded, with a main window to disable.
  std::unique_ptr<TForm1> MakeForm() {
    auto form = std::make_unique<TForm1>(&main_, game_.str() + "/");
    form->FormCreate();
    return form;
  }

  // The non-blank lines of the option file, line ends removed.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::string text = ReadOptions();
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      start = end + 1;
    }
    return lines;
  }

  TempDir game_;
  fs::path previous_;
  QWidget main_;
  MessageBoxAnswerer boxes_;
};

TEST_F(SettingsFormTest, ControlsSitWhereTheDesignPutsThem) {
  auto form = MakeForm();
  EXPECT_EQ(form->size(), QSize(200, 250));
  EXPECT_TRUE(form->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(form->isVisible());
  struct Expected {
    const char* name;
    QRect geometry;
    const char* text;
  };
  const Expected controls[] = {
      {"Label1", {17, 51, 69, 13}, "Разрешение :"},
      {"Label2", {17, 75, 84, 13}, "Цветопередача :"},
      {"Label3", {17, 99, 48, 13}, "Частота :"},
      {"Label4", {22, 167, 24, 13}, "Лут :"},
      {"ComboBox1", {104, 48, 81, 21}, nullptr},
      {"ComboBox2", {104, 72, 81, 21}, nullptr},
      {"ComboBox3", {104, 96, 81, 21}, nullptr},
      {"CheckBox1", {17, 122, 165, 17}, "Мин. качество изображения"},
      {"CheckBox2", {17, 140, 165, 17}, "Полноэкранный режим"},
      {"ComboBox4", {58, 164, 127, 21}, nullptr},
      {"SpeedButton1", {32, 210, 65, 25}, "Применить"},
      {"SpeedButton2", {104, 210, 65, 25}, "Отмена"},
  };
  for (const Expected& c : controls) {
    auto* widget = form->findChild<QWidget*>(QString::fromUtf8(c.name));
    ASSERT_NE(widget, nullptr) << c.name;
    EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
    if (c.text == nullptr) continue;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
  }
  auto entries = [](QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list.join(QLatin1Char('|'));
  };
  EXPECT_EQ(entries(form->ComboBox1()),
            QStringLiteral("640x480|800x600|1024x768|1152x864|1280x768|1280x960|1280x1024"));
  EXPECT_EQ(entries(form->ComboBox2()), QStringLiteral("32 Bit|16 Bit"));
  EXPECT_EQ(entries(form->ComboBox3()), QStringLiteral("60 hz|75 hz|85 hz|100 hz"));
  EXPECT_EQ(entries(form->ComboBox4()),
            QStringLiteral("Нашедшему|Случайно|Случайно (вкл. спойл)|По очереди|По очереди "
                           "(вкл. спойл)"));
  for (QComboBox* box :
       {form->ComboBox1(), form->ComboBox2(), form->ComboBox3(), form->ComboBox4()}) {
    EXPECT_FALSE(box->isEditable());
  }
  // Tab order: the three lists, the two check boxes, the loot list.
  EXPECT_EQ(form->ComboBox1()->nextInFocusChain(), form->ComboBox2());
  EXPECT_EQ(form->ComboBox2()->nextInFocusChain(), form->ComboBox3());
  EXPECT_EQ(form->ComboBox3()->nextInFocusChain(), form->CheckBox1());
  EXPECT_EQ(form->CheckBox1()->nextInFocusChain(), form->CheckBox2());
  EXPECT_EQ(form->CheckBox2()->nextInFocusChain(), form->ComboBox4());
  EXPECT_EQ(form->SpeedButton1()->focusPolicy(), Qt::NoFocus);
  // Shaped by its picture, which carries its own key colour.
  EXPECT_FALSE(form->mask().isEmpty());
  EXPECT_FALSE(form->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(form->mask().contains(QPoint(100, 125)));
  EXPECT_NE(form->Drag(), nullptr);
}

struct LoadCase {
  const char* name;
  std::optional<std::string> file;  // none: no option file
  int resolution;                   // selected index of each list, -1 for none
  int colourDepth;
  int refreshRate;
  bool minQuality;
  bool fullScreen;
  int looting;
  bool errorBox;
};
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class Load : public SettingsFormTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(Load, SetsTheControlsFromTheOptionFile) {
  const LoadCase& c = GetParam();
  if (c.file) WriteOptions(*c.file);
  auto form = MakeForm();
  EXPECT_EQ(form->ComboBox1()->currentIndex(), c.resolution);
  EXPECT_EQ(form->ComboBox2()->currentIndex(), c.colourDepth);
  EXPECT_EQ(form->ComboBox3()->currentIndex(), c.refreshRate);
  EXPECT_EQ(form->CheckBox1()->isChecked(), c.minQuality);
  EXPECT_EQ(form->CheckBox2()->isChecked(), c.fullScreen);
  EXPECT_EQ(form->ComboBox4()->currentIndex(), c.looting);
  ASSERT_EQ(boxes_.Boxes().size(), c.errorBox ? 1u : 0u);
  if (c.errorBox) {
    const auto& box = boxes_.Boxes()[0];
    EXPECT_EQ(box.title, QStringLiteral("Ostrivane"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.text.endsWith(QLatin1Char('.'))) << box.text.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Load,
    testing::Values(
        LoadCase{"NoFile", std::nullopt, -1, -1, -1, true, false, 0, false},
        LoadCase{"EmptyFile", "", -1, -1, -1, true, false, 0, false},
        LoadCase{"SumOf768And1024",
                 "[Video]\r\nGamePlayViewportX=768\r\nGamePlayViewportY=1024\r\n", 2, -1, -1, true,
                 false, 0, false},
        LoadCase{"ResolutionInNoEntry",
                 "[Video]\r\nGamePlayViewportX=1600\r\nGamePlayViewportY=1200\r\n", -1, -1, -1,
                 true, false, 0, false},
        LoadCase{"NamesInAnyCase",
                 "[VIDEO]\r\ngameplayviewportx=1280\r\nGAMEPLAYVIEWPORTY=1024\r\n", 6, -1, -1, true,
                 false, 0, false},
        // A value that is no number reads as 0, so 0 + 1120 is the sum of 640x480.
        LoadCase{"ResolutionNotANumberReadsAsZero",
                 "[Video]\r\nGamePlayViewportX=wide\r\nGamePlayViewportY=1120\r\n", 0, -1, -1, true,
                 false, 0, false},
        LoadCase{"ColourDepth32", "[Video]\r\nColorBits=32\r\n", -1, 0, -1, true, false, 0, false},
        LoadCase{"ColourDepth16", "[Video]\r\nColorBits=16\r\n", -1, 1, -1, true, false, 0, false},
        LoadCase{"ColourDepth24", "[Video]\r\nColorBits=24\r\n", -1, -1, -1, true, false, 0, false},
        LoadCase{"RefreshHex0x4B", "[Video]\r\nRefreshRate=0x4B\r\n", -1, -1, 1, true, false, 0,
                 false},
        LoadCase{"Refresh100", "[Video]\r\nRefreshRate=100\r\n", -1, -1, 3, true, false, 0, false},
        LoadCase{"Refresh70", "[Video]\r\nRefreshRate=70\r\n", -1, -1, -1, true, false, 0, false},
        LoadCase{"LootingInRange", "[Game]\r\nPartyLooting=4\r\n", -1, -1, -1, true, false, 4,
                 false},
        LoadCase{"Looting9", "[Game]\r\nPartyLooting=9\r\n", -1, -1, -1, true, false, -1, false},
        LoadCase{"LootingMinus1", "[Game]\r\nPartyLooting=-1\r\n", -1, -1, -1, true, false, -1,
                 false},
        LoadCase{"TrueInCapitals",
                 "[Video]\r\nIsKeepMinFrameRate=TRUE\r\nStartupFullScreen=True\r\n", -1, -1, -1,
                 true, true, 0, false},
        LoadCase{"OneAndMinusOne", "[Video]\r\nIsKeepMinFrameRate=1\r\nStartupFullScreen=-1\r\n",
                 -1, -1, -1, true, true, 0, false},
        LoadCase{"ZeroAndFalse", "[Video]\r\nIsKeepMinFrameRate=0\r\nStartupFullScreen=false\r\n",
                 -1, -1, -1, false, false, 0, false},
        LoadCase{"FalseAndDecimalNumber",
                 "[Video]\r\nIsKeepMinFrameRate=FALSE\r\nStartupFullScreen=2.5e1\r\n", -1, -1, -1,
                 false, true, 0, false},
        LoadCase{"ZeroAsFraction", "[Video]\r\nIsKeepMinFrameRate=0.000\r\n", -1, -1, -1, false,
                 false, 0, false},
        // A switch that is no true/false text stops the load at that key: what came before
        // stays, everything after keeps its first state (unchecked, no loot entry).
        LoadCase{"YesStopsTheLoad",
                 "[Video]\r\nGamePlayViewportX=1024\r\nGamePlayViewportY=768\r\nColorBits=32\r\n"
                 "RefreshRate=85\r\nIsKeepMinFrameRate=yes\r\nStartupFullScreen=true\r\n"
                 "[Game]\r\nPartyLooting=2\r\n",
                 2, 0, 2, false, false, -1, true},
        LoadCase{"EmptySwitchStopsTheLoad",
                 "[Video]\r\nIsKeepMinFrameRate=\r\nStartupFullScreen=true\r\n", -1, -1, -1, false,
                 false, -1, true},
        LoadCase{"SecondSwitchStopsTheLoad",
                 "[Video]\r\nIsKeepMinFrameRate=true\r\nStartupFullScreen=on\r\n[Game]\r\n"
                 "PartyLooting=1\r\n",
                 -1, -1, -1, true, false, -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFormTest, NoSystemFolderReadsAsNoFile) {
  fs::remove(game_.path() / "system");
  auto form = MakeForm();
  EXPECT_EQ(form->ComboBox1()->currentIndex(), -1);
  EXPECT_TRUE(form->CheckBox1()->isChecked());
  EXPECT_EQ(form->ComboBox4()->currentIndex(), 0);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(SettingsFormTest, ConversionErrorNamesTheKeyAndTheText) {
  WriteOptions("[Video]\r\nIsKeepMinFrameRate=yes\r\n");
  auto form = MakeForm();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  const QString text = boxes_.Boxes()[0].text;
  EXPECT_TRUE(text.contains(QStringLiteral("IsKeepMinFrameRate"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\"yes\""))) << text.toStdString();
  // The dialog is still shaped and usable: an apply writes what the controls hold.
  EXPECT_FALSE(form->mask().isEmpty());
  form->SpeedButton1Click();
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(ReadOptions().find("IsKeepMinFrameRate=false"), std::string::npos);
}

struct SaveCase {
  const char* name;
  std::optional<std::string> file;
  std::vector<std::string> lines;  // the option file's lines after an immediate apply
};
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

class SaveAfterLoad : public SettingsFormTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveAfterLoad, WritesEveryKeyInItsOrder) {
  const SaveCase& c = GetParam();
  if (c.file) WriteOptions(*c.file);
  auto form = MakeForm();
  form->SpeedButton1Click();
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(Lines(), c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SaveAfterLoad,
    testing::Values(
        SaveCase{"NoFile",
                 std::nullopt,
                 {"[Video]", "GamePlayViewportX=", "GamePlayViewportY=", "ColorBits=16",
                  "RefreshRate=", "IsKeepMinFrameRate=true", "StartupFullScreen=false", "[Game]",
                  "PartyLooting=0"}},
        SaveCase{"SumOf768And1024WritesTheEntry",
                 "[Video]\r\nGamePlayViewportX=768\r\nGamePlayViewportY=1024\r\n",
                 {"[Video]", "GamePlayViewportX=1024", "GamePlayViewportY=768", "ColorBits=16",
                  "RefreshRate=", "IsKeepMinFrameRate=true", "StartupFullScreen=false", "[Game]",
                  "PartyLooting=0"}},
        SaveCase{"UnknownResolutionAndRateWriteEmpty",
                 "[Video]\r\nGamePlayViewportX=1600\r\nGamePlayViewportY=1200\r\nColorBits=24\r\n"
                 "RefreshRate=70\r\n[Game]\r\nPartyLooting=9\r\n",
                 {"[Video]", "GamePlayViewportX=", "GamePlayViewportY=", "ColorBits=16",
                  "RefreshRate=", "IsKeepMinFrameRate=true", "StartupFullScreen=false", "[Game]",
                  "PartyLooting=-1"}},
        SaveCase{"HexRateIsWrittenAsDecimalText",
                 "[Video]\r\nColorBits=32\r\nRefreshRate=0x4B\r\nIsKeepMinFrameRate=0\r\n"
                 "StartupFullScreen=1\r\n",
                 {"[Video]", "ColorBits=32", "RefreshRate=75", "IsKeepMinFrameRate=false",
                  "StartupFullScreen=true", "GamePlayViewportX=", "GamePlayViewportY=", "[Game]",
                  "PartyLooting=0"}},
        // Comments, other keys and sections and the order of the lines stay as they were.
        SaveCase{"OtherLinesUntouched",
                 "; written by the game\r\n[Video]\r\nGamePlayViewportX=800\r\nBrightness=7\r\n"
                 "GamePlayViewportY=600\r\nColorBits=32\r\nRefreshRate=60\r\n"
                 "IsKeepMinFrameRate=false\r\nStartupFullScreen=true\r\n[Sound]\r\nVolume=80\r\n"
                 "[Game]\r\nShowNames=1\r\nPartyLooting=3\r\nChat=on\r\n",
                 {"; written by the game", "[Video]", "GamePlayViewportX=800", "Brightness=7",
                  "GamePlayViewportY=600", "ColorBits=32", "RefreshRate=60",
                  "IsKeepMinFrameRate=false", "StartupFullScreen=true", "[Sound]", "Volume=80",
                  "[Game]", "ShowNames=1", "PartyLooting=3", "Chat=on"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFormTest, EveryResolutionIsWrittenAndFoundAgainAtTheNextStart) {
  const std::pair<const char*, const char*> sizes[] = {
      {"640", "480"},  {"800", "600"},  {"1024", "768"}, {"1152", "864"},
      {"1280", "768"}, {"1280", "960"}, {"1280", "1024"}};
  for (int i = 0; i < 7; ++i) {
    {
      auto form = MakeForm();
      form->ComboBox1()->setCurrentIndex(i);
      form->SpeedButton1Click();
    }
    const std::vector<std::string> lines = Lines();
    EXPECT_EQ(lines.at(1), std::string("GamePlayViewportX=") + sizes[i].first) << i;
    EXPECT_EQ(lines.at(2), std::string("GamePlayViewportY=") + sizes[i].second) << i;
    auto next = MakeForm();
    EXPECT_EQ(next->ComboBox1()->currentIndex(), i);
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(SettingsFormTest, ChoicesAreWritten) {
  auto form = MakeForm();
  form->ComboBox2()->setCurrentIndex(0);
  form->ComboBox3()->setCurrentIndex(3);
  form->CheckBox1()->setChecked(false);
  form->CheckBox2()->setChecked(true);
  form->ComboBox4()->setCurrentIndex(4);
  form->SpeedButton1Click();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "[Video]", "GamePlayViewportX=", "GamePlayViewportY=", "ColorBits=32",
                         "RefreshRate=100", "IsKeepMinFrameRate=false", "StartupFullScreen=true",
                         "[Game]", "PartyLooting=4"}));
}

TEST_F(SettingsFormTest, OpenDisablesTheMainWindowApplyWritesHidesAndEnables) {
  main_.show();
  auto form = MakeForm();
  form->Open();
  EXPECT_FALSE(main_.isEnabled());
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isModal());
  form->ComboBox1()->setCurrentIndex(3);
  QTest::mouseClick(form->SpeedButton1(), Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(main_.isEnabled());
  EXPECT_EQ(Lines().at(1), "GamePlayViewportX=1152");
}

TEST_F(SettingsFormTest, CancelKeepsTheChoicesForTheNextOpeningAndWritesNothing) {
  WriteOptions("[Video]\r\nColorBits=32\r\n");
  main_.show();
  auto form = MakeForm();
  form->Open();
  form->ComboBox2()->setCurrentIndex(1);
  QTest::mouseClick(form->SpeedButton2(), Qt::LeftButton);
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(main_.isEnabled());
  EXPECT_EQ(ReadOptions(), "[Video]\r\nColorBits=32\r\n");
  form->Open();
  EXPECT_EQ(form->ComboBox2()->currentIndex(), 1);
  form->SpeedButton1Click();
  EXPECT_NE(ReadOptions().find("ColorBits=16"), std::string::npos);
}

TEST_F(SettingsFormTest, AnOutsideCloseRequestActsAsCancel) {
  main_.show();
  auto form = MakeForm();
  form->Open();
  form->close();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(main_.isEnabled());
}

struct WriteFailure {
  const char* name;
  bool removeSystemFolder;
  bool readOnlyFile;
};
void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class FailingApply : public SettingsFormTest, public testing::WithParamInterface<WriteFailure> {};

TEST_P(FailingApply, ShowsTheErrorAndLeavesTheDialogShown) {
  const WriteFailure& c = GetParam();
  const std::string original = "[Video]\r\nColorBits=32\r\n";
  if (c.readOnlyFile) {
    WriteOptions(original);
    fs::permissions(OptionFile(),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  if (c.removeSystemFolder) fs::remove_all(game_.path() / "system");
  main_.show();
  auto form = MakeForm();
  form->Open();
  form->SpeedButton1Click();

  const std::string path = (fs::current_path() / "system" / "option.ini").string();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text.toStdString(), "Unable to write to " + path + ".");
  EXPECT_EQ(boxes_.Boxes()[0].title, QStringLiteral("Ostrivane"));
  EXPECT_EQ(boxes_.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(main_.isEnabled());
  if (c.readOnlyFile) {
    EXPECT_EQ(ReadOptions(), original);
  }
  if (c.removeSystemFolder) {
    EXPECT_FALSE(fs::exists(game_.path() / "system"));
  }

  form->SpeedButton2Click();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(main_.isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingApply,
                         testing::Values(WriteFailure{"NoSystemFolder", true, false},
                                         WriteFailure{"ReadOnlyFile", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Starting the game moves the current folder; the dialog still edits the client's own file.
TEST_F(SettingsFormTest, OptionFileStaysInTheBaseFolderWhereverTheCurrentFolderGoes) {
  WriteOptions("[Video]\r\nColorBits=16\r\n");
  TempDir other;
  const std::string elsewhere = "[Video]\r\nColorBits=32\r\n";
  other.Write("system/option.ini", elsewhere);
  fs::current_path(other.path());
  auto form = MakeForm();
  EXPECT_EQ(form->OptionFilePath(), OptionFile().string());
  EXPECT_EQ(form->ComboBox2()->currentIndex(), 1) << "not loaded from the base folder";
  form->ComboBox2()->setCurrentIndex(0);
  form->SpeedButton1Click();
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_NE(ReadOptions().find("ColorBits=32"), std::string::npos) << ReadOptions();
  EXPECT_EQ(other.Read("system/option.ini"), elsewhere);
  fs::current_path(game_.path());
}

TEST_F(SettingsFormTest, DraggingTheBackgroundMovesTheDialogButNotFromALabel) {
  auto form = MakeForm();
  form->Open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  const QPoint start = form->pos();
  QWindow* window = form->windowHandle();
  QTest::mousePress(window, Qt::LeftButton, {}, QPoint(100, 20));  // the title
  QTest::mouseMove(window, QPoint(130, 60));
  // The dialog followed the pointer, so the pointer is over the pressed point again.
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(100, 20));
  EXPECT_EQ(form->pos(), start + QPoint(30, 40));
  // On "Разрешение :": the label lets the press through to the dialog, which must not drag.
  QTest::mousePress(window, Qt::LeftButton, {}, QPoint(30, 56));
  QTest::mouseMove(window, QPoint(60, 90));
  QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(60, 90));
  EXPECT_EQ(form->pos(), start + QPoint(30, 40));
}

}  // namespace
