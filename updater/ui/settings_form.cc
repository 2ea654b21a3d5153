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

#include "updater/forms/game_options.h"
#include "updater/forms/settings_form_layout.h"
#include "updater/forms/texts.h"
#include "updater/ui/art.h"
#include "updater/ui/error_box.h"
#include "updater/ui/qt_geometry.h"
#include "updater/ui/window_drag.h"
#include "updater/ui/window_font.h"
#include "updater/ui/window_shape.h"

namespace sl = settings_form_layout;

namespace {

QString Rgb(const QColor& c) { return c.name(QColor::HexRgb); }

template <size_t N>
QStringList Texts(const std::array<const char*, N>& texts) {
  QStringList list;
  for (const char* text : texts) list << QString::fromUtf8(text);
  return list;
}

}  // namespace

TForm1::TForm1(QWidget* mainForm, std::string baseFolder)
    : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint),
      mainForm_(mainForm),
      baseFolder_(std::move(baseFolder)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(texts::kSettingsTitle));
  setFixedSize(ToQt(sl::kClientSize));
  setFont(WindowFont());
  // Only the main window ends the program when it closes.
  setAttribute(Qt::WA_QuitOnClose, false);

  const QString listStyle = QStringLiteral(
                                "QComboBox { background: %1; color: %2; padding-left: 3px; "
                                "border: 1px solid %3; }"
                                "QComboBox QAbstractItemView { background: %1; color: %2; "
                                "selection-background-color: %4; border: 1px solid %3; }")
                                .arg(Rgb(ToQt(sl::kListGround)), Rgb(ToQt(sl::kListText)),
                                     QStringLiteral("#5a7294"), QStringLiteral("#3e5b96"));
  setStyleSheet(
      listStyle +
      QStringLiteral("QComboBox[look=\"raised\"] { border-style: outset; "
                     "border-width: 2px; border-color: #6a82a4 #141c28 #141c28 #6a82a4; }"
                     "QCheckBox { background: %1; color: %2; }"
                     "QPushButton { color: %3; background: transparent; border: 1px "
                     "solid transparent; border-radius: 3px; }"
                     "QPushButton:hover { border-color: #6a82a4; background: "
                     "rgba(62, 91, 150, 110); }"
                     "QPushButton:pressed { background: rgba(10, 16, 26, 220); "
                     "padding-top: 2px; padding-left: 2px; }")
          .arg(Rgb(ToQt(sl::kCheckGround)), Rgb(ToQt(sl::kCheckText)), Rgb(ToQt(sl::kButtonText))));

  AddLabel("Label1", QString::fromUtf8(texts::kSettingsLabel1), ToQt(sl::kLabel1));
  AddLabel("Label2", QString::fromUtf8(texts::kSettingsLabel2), ToQt(sl::kLabel2));
  AddLabel("Label3", QString::fromUtf8(texts::kSettingsLabel3), ToQt(sl::kLabel3));
  AddLabel("Label4", QString::fromUtf8(texts::kSettingsLabel4), ToQt(sl::kLabel4));

  QStringList resolutions;
  for (const Resolution& r : kResolutions) resolutions << QString::fromUtf8(r.text);
  comboBox1_ = AddList("ComboBox1", ToQt(sl::kComboBox1), resolutions, true);
  comboBox2_ = AddList("ComboBox2", ToQt(sl::kComboBox2), Texts(texts::kColorDepths), true);
  comboBox3_ = AddList("ComboBox3", ToQt(sl::kComboBox3), Texts(texts::kRefreshRateTexts), false);
  checkBox1_ = AddCheckBox("CheckBox1", ToQt(sl::kCheckBox1), QString::fromUtf8(texts::kCheckBox1));
  checkBox2_ = AddCheckBox("CheckBox2", ToQt(sl::kCheckBox2), QString::fromUtf8(texts::kCheckBox2));
  comboBox4_ = AddList("ComboBox4", ToQt(sl::kComboBox4), Texts(texts::kLootingRules), false);
  speedButton1_ =
      AddButton("SpeedButton1", ToQt(sl::kSpeedButton1), QString::fromUtf8(texts::kApply));
  speedButton2_ =
      AddButton("SpeedButton2", ToQt(sl::kSpeedButton2), QString::fromUtf8(texts::kCancel));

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
  palette.setColor(QPalette::WindowText, ToQt(sl::kLabelText));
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

std::string TForm1::OptionFilePath() const { return ::OptionFilePath(baseFolder_); }

void TForm1::FormCreate() {
  ShapeWindowFromPicture(*this, ArtImage(QString::fromUtf8(texts::kDialogPicture)));
  RunHandler(nullptr, [this] { LoadGameOptions(); });
}

GameOptions TForm1::Options() const {
  GameOptions options;
  options.resolution = comboBox1_->currentIndex();
  options.colorDepth = comboBox2_->currentIndex();
  options.refreshRate = comboBox3_->currentIndex();
  options.keepMinFrameRate = checkBox1_->isChecked();
  options.fullScreen = checkBox2_->isChecked();
  options.looting = comboBox4_->currentIndex();
  return options;
}

void TForm1::ShowOptions(const GameOptions& options) {
  comboBox1_->setCurrentIndex(options.resolution);
  comboBox2_->setCurrentIndex(options.colorDepth);
  comboBox3_->setCurrentIndex(options.refreshRate);
  checkBox1_->setChecked(options.keepMinFrameRate);
  checkBox2_->setChecked(options.fullScreen);
  comboBox4_->setCurrentIndex(options.looting);
}

void TForm1::LoadGameOptions() {
  ReadAndShowGameOptions(OptionFilePath(), Options(),
                         [this](const GameOptions& options) { ShowOptions(options); });
}

void TForm1::SaveGameOptions() { WriteGameOptions(OptionFilePath(), Options()); }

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
