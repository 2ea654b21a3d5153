#include "updater/ui/settings_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <array>
#include <utility>

#include "common/ini_file.h"
#include "common/paths.h"
#include "updater/ui/art.h"
#include "updater/ui/bool_text.h"
#include "updater/ui/error_box.h"
#include "updater/ui/settings_form_layout.h"
#include "updater/ui/window_drag.h"
#include "updater/ui/window_font.h"
#include "updater/ui/window_shape.h"

namespace sl = settings_form_layout;

namespace {

struct Resolution {
  const char* text;
  int32_t width;
  int32_t height;
};
// ComboBox1's entries in list order; the sums of width and height differ from entry to entry,
// which is how a stored resolution finds its entry.
constexpr std::array<Resolution, 7> kResolutions{{{"640x480", 640, 480},
                                                  {"800x600", 800, 600},
                                                  {"1024x768", 1024, 768},
                                                  {"1152x864", 1152, 864},
                                                  {"1280x768", 1280, 768},
                                                  {"1280x960", 1280, 960},
                                                  {"1280x1024", 1280, 1024}}};
constexpr std::array<int32_t, 4> kRefreshRates{60, 75, 85, 100};

QString Rgb(const QColor& c) { return c.name(QColor::HexRgb); }

}  // namespace

TForm1::TForm1(QWidget* mainForm, std::string baseFolder)
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      mainForm_(mainForm),
      baseFolder_(std::move(baseFolder)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Настройки"));
  setFixedSize(sl::kClientSize);
  setFont(WindowFont());
  // Only the main window ends the program when it closes.
  setAttribute(Qt::WA_QuitOnClose, false);

  const QString listStyle = QStringLiteral(
                                "QComboBox { background: %1; color: %2; padding-left: 3px; "
                                "border: 1px solid %3; }"
                                "QComboBox QAbstractItemView { background: %1; color: %2; "
                                "selection-background-color: %4; border: 1px solid %3; }")
                                .arg(Rgb(sl::kListGround), Rgb(sl::kListText),
                                     QStringLiteral("#5a7294"), QStringLiteral("#3e5b96"));
  setStyleSheet(listStyle +
                QStringLiteral("QComboBox[look=\"raised\"] { border-style: outset; "
                               "border-width: 2px; border-color: #6a82a4 #141c28 #141c28 #6a82a4; }"
                               "QCheckBox { background: %1; color: %2; }"
                               "QPushButton { color: %3; background: transparent; border: 1px "
                               "solid transparent; border-radius: 3px; }"
                               "QPushButton:hover { border-color: #6a82a4; background: "
                               "rgba(62, 91, 150, 110); }"
                               "QPushButton:pressed { background: rgba(10, 16, 26, 220); "
                               "padding-top: 2px; padding-left: 2px; }")
                    .arg(Rgb(sl::kCheckGround), Rgb(sl::kCheckText), Rgb(sl::kButtonText)));

  AddLabel("Label1", QStringLiteral("Разрешение :"), sl::kLabel1);
  AddLabel("Label2", QStringLiteral("Цветопередача :"), sl::kLabel2);
  AddLabel("Label3", QStringLiteral("Частота :"), sl::kLabel3);
  AddLabel("Label4", QStringLiteral("Лут :"), sl::kLabel4);

  QStringList resolutions;
  for (const Resolution& r : kResolutions) resolutions << QString::fromUtf8(r.text);
  comboBox1_ = AddList("ComboBox1", sl::kComboBox1, resolutions, true);
  comboBox2_ = AddList("ComboBox2", sl::kComboBox2,
                       {QStringLiteral("32 Bit"), QStringLiteral("16 Bit")}, true);
  comboBox3_ = AddList("ComboBox3", sl::kComboBox3,
                       {QStringLiteral("60 hz"), QStringLiteral("75 hz"), QStringLiteral("85 hz"),
                        QStringLiteral("100 hz")},
                       false);
  checkBox1_ =
      AddCheckBox("CheckBox1", sl::kCheckBox1, QStringLiteral("Мин. качество изображения"));
  checkBox2_ = AddCheckBox("CheckBox2", sl::kCheckBox2, QStringLiteral("Полноэкранный режим"));
  comboBox4_ = AddList("ComboBox4", sl::kComboBox4,
                       {QStringLiteral("Нашедшему"), QStringLiteral("Случайно"),
                        QStringLiteral("Случайно (вкл. спойл)"), QStringLiteral("По очереди"),
                        QStringLiteral("По очереди (вкл. спойл)")},
                       false);
  speedButton1_ = AddButton("SpeedButton1", sl::kSpeedButton1, QStringLiteral("Применить"));
  speedButton2_ = AddButton("SpeedButton2", sl::kSpeedButton2, QStringLiteral("Отмена"));

  setTabOrder(comboBox1_, comboBox2_);
  setTabOrder(comboBox2_, comboBox3_);
  setTabOrder(comboBox3_, checkBox1_);
  setTabOrder(checkBox1_, checkBox2_);
  setTabOrder(checkBox2_, comboBox4_);

  connect(speedButton1_, &QPushButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(speedButton2_, &QPushButton::clicked, this, &TForm1::SpeedButton2Click);
  drag_ = WindowDrag::Attach(*this);
}

QLabel* TForm1::AddLabel(const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QString::fromUtf8(name));
  label->setGeometry(geometry);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, sl::kLabelText);
  label->setPalette(palette);
  return label;
}

QComboBox* TForm1::AddList(const char* name, QRect geometry, const QStringList& entries,
                           bool flat) {
  auto* list = new QComboBox(this);
  list->setObjectName(QString::fromUtf8(name));
  list->setEditable(false);
  list->setView(new QListView(list));  // a plain list, so the style sheet reaches the entries
  list->addItems(entries);
  list->setCurrentIndex(-1);
  list->setGeometry(geometry);
  list->setProperty("look", flat ? QStringLiteral("flat") : QStringLiteral("raised"));
  return list;
}

QCheckBox* TForm1::AddCheckBox(const char* name, QRect geometry, const QString& text) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(QString::fromUtf8(name));
  box->setGeometry(geometry);
  box->setAutoFillBackground(true);
  return box;
}

QPushButton* TForm1::AddButton(const char* name, QRect geometry, const QString& text) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(geometry);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

std::string TForm1::OptionFilePath() const { return JoinPath(baseFolder_, "system\\option.ini"); }

void TForm1::FormCreate() {
  ShapeWindowFromPicture(*this, ArtImage(QStringLiteral("dialog")));
  RunHandler(nullptr, [this] { LoadGameOptions(); });
}

void TForm1::LoadGameOptions() {
  const IniFile ini(OptionFilePath());

  // int64: two stored numbers near the int32 limits must not overflow their sum.
  const int64_t sum = int64_t{ini.ReadInteger("Video", "GamePlayViewportX", 0)} +
                      ini.ReadInteger("Video", "GamePlayViewportY", 0);
  for (size_t i = 0; i < kResolutions.size(); ++i) {
    if (sum == kResolutions[i].width + kResolutions[i].height) {
      comboBox1_->setCurrentIndex(static_cast<int>(i));
    }
  }

  const int32_t colorBits = ini.ReadInteger("Video", "ColorBits", 0);
  if (colorBits == 32) comboBox2_->setCurrentIndex(0);
  if (colorBits == 16) comboBox2_->setCurrentIndex(1);

  const int32_t refreshRate = ini.ReadInteger("Video", "RefreshRate", 0);
  for (size_t i = 0; i < kRefreshRates.size(); ++i) {
    if (refreshRate == kRefreshRates[i]) comboBox3_->setCurrentIndex(static_cast<int>(i));
  }

  checkBox1_->setChecked(
      BoolFromText("IsKeepMinFrameRate", ini.ReadString("Video", "IsKeepMinFrameRate", "true")));
  checkBox2_->setChecked(
      BoolFromText("StartupFullScreen", ini.ReadString("Video", "StartupFullScreen", "false")));

  const int32_t looting = ini.ReadInteger("Game", "PartyLooting", 0);
  comboBox4_->setCurrentIndex(looting >= 0 && looting < comboBox4_->count() ? looting : -1);
}

void TForm1::SaveGameOptions() {
  IniFile ini(OptionFilePath());

  std::string width;
  std::string height;
  const int resolution = comboBox1_->currentIndex();
  if (resolution >= 0 && resolution < static_cast<int>(kResolutions.size())) {
    width = std::to_string(kResolutions[resolution].width);
    height = std::to_string(kResolutions[resolution].height);
  }
  std::string refreshRate;
  const int refresh = comboBox3_->currentIndex();
  if (refresh >= 0 && refresh < static_cast<int>(kRefreshRates.size())) {
    refreshRate = std::to_string(kRefreshRates[refresh]);
  }

  // One write per key, in this order: a failing write leaves the ones before it in the file.
  ini.WriteString("Video", "GamePlayViewportX", width);
  ini.WriteString("Video", "GamePlayViewportY", height);
  ini.WriteInteger("Video", "ColorBits", comboBox2_->currentIndex() == 0 ? 32 : 16);
  ini.WriteString("Video", "RefreshRate", refreshRate);
  ini.WriteString("Video", "IsKeepMinFrameRate", checkBox1_->isChecked() ? "true" : "false");
  ini.WriteString("Video", "StartupFullScreen", checkBox2_->isChecked() ? "true" : "false");
  ini.WriteInteger("Game", "PartyLooting", comboBox4_->currentIndex());
}

void TForm1::Open() {
  if (mainForm_) {
    mainForm_->setEnabled(false);
    // A dialog transient for the main window: a window manager keeps it above that window, so
    // a click on the disabled main window cannot bury it, and gives it no task-bar entry of its
    // own. It is no child widget of the main window, which would disable it along with itself.
    winId();
    windowHandle()->setTransientParent(mainForm_->window()->windowHandle());
  }
  if (!placed_) {
    placed_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
  }
  show();
  raise();
  activateWindow();
}

void TForm1::HideAndEnableMain() {
  hide();
  if (mainForm_) mainForm_->setEnabled(true);
}

void TForm1::SpeedButton1Click() {
  RunHandler(this, [this] {
    SaveGameOptions();
    HideAndEnableMain();
  });
}

void TForm1::SpeedButton2Click() { HideAndEnableMain(); }

void TForm1::closeEvent(QCloseEvent* event) {
  event->ignore();
  HideAndEnableMain();
}
