#include "updater/ui/main_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QShowEvent>

#include "updater/forms/main_form_layout.h"
#include "updater/forms/texts.h"
#include "updater/ui/art.h"
#include "updater/ui/error_box.h"
#include "updater/ui/gauge.h"
#include "updater/ui/img_btn.h"
#include "updater/ui/news_browser.h"
#include "updater/ui/qt_geometry.h"
#include "updater/ui/qt_main_window_view.h"
#include "updater/ui/settings_form.h"
#include "updater/ui/window_drag.h"
#include "updater/ui/window_font.h"
#include "updater/ui/window_shape.h"
#include "updater/updater_logic.h"

namespace ml = main_form_layout;

TFMain::TFMain(UpdaterEnvironment env) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("FMain"));
  // The task bar shows this window's title: it carries the application's.
  setWindowTitle(QString::fromUtf8(texts::kApplicationTitle));
  setFixedSize(ToQt(ml::kClientSize));
  setFont(WindowFont());

  gauge1_ = new TGauge(ToQt(ml::kGauge1Bar), ToQt(ml::kGaugeGround), this);
  gauge1_->setObjectName(QStringLiteral("Gauge1"));
  gauge1_->setGeometry(ToQt(ml::kGauge1));
  gauge2_ = new TGauge(ToQt(ml::kGauge2Bar), ToQt(ml::kGaugeGround), this);
  gauge2_->setObjectName(QStringLiteral("Gauge2"));
  gauge2_->setGeometry(ToQt(ml::kGauge2));

  label1_ = AddLabel("Label1", QString::fromUtf8(texts::kMainLabel1), ToQt(ml::kLabel1),
                     ToQt(ml::kCaptionText));
  label2_ = AddLabel("Label2", QString::fromUtf8(texts::kMainLabel2), ToQt(ml::kLabel2),
                     ToQt(ml::kCaptionText));
  label3_ = AddLabel("Label3", QString::fromUtf8(texts::kMainLabel3), ToQt(ml::kLabel3),
                     ToQt(ml::kStatusText));
  label3_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  const forms::Rect places[5] = {ml::kImgBtn1, ml::kImgBtn2, ml::kImgBtn3, ml::kImgBtn4,
                                 ml::kImgBtn5};
  for (size_t i = 0; i < 5; ++i) {
    const std::string name = "ImgBtn" + std::to_string(i + 1);
    imgBtn_[i] =
        AddButton(name.c_str(), ToQt(places[i]), QString::fromUtf8(texts::kImgBtnPictures[i]));
  }
  connect(imgBtn_[0], &TImgBtn::clicked, this, &TFMain::ImgBtn1Click);
  connect(imgBtn_[1], &TImgBtn::clicked, this, &TFMain::ImgBtn2Click);
  connect(imgBtn_[2], &TImgBtn::clicked, this, &TFMain::ImgBtn3Click);
  connect(imgBtn_[3], &TImgBtn::clicked, this, &TFMain::ImgBtn4Click);
  connect(imgBtn_[4], &TImgBtn::clicked, this, &TFMain::ImgBtn5Click);

  panel1_ = new QWidget(this);
  panel1_->setObjectName(QStringLiteral("Panel1"));
  panel1_->setGeometry(ToQt(ml::kPanel1));
  panel1_->hide();
  webBrowser1_ = new NewsBrowser(panel1_);
  webBrowser1_->setObjectName(QStringLiteral("WebBrowser1"));
  webBrowser1_->setGeometry(ToQt(ml::kWebBrowser1InPanel));
  connect(webBrowser1_, &NewsBrowser::navigationCompleted, this,
          &TFMain::WebBrowser1NavigateComplete2);

  drag_ = WindowDrag::Attach(*this);

  view_ = std::make_unique<QtMainWindowView>(*this);
  logic_ = std::make_unique<UpdaterLogic>(*view_, std::move(env));
}

TFMain::~TFMain() {
  // The pass must end while the widgets it reports to are still here.
  logic_.reset();
}

QLabel* TFMain::AddLabel(const char* name, const QString& text, QRect geometry, QColor color) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QString::fromUtf8(name));
  label->setGeometry(geometry);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}

TImgBtn* TFMain::AddButton(const char* name, QRect geometry, const QString& picture) {
  auto* button = new TImgBtn(this);
  button->setObjectName(QString::fromUtf8(name));
  button->setGeometry(geometry);
  button->SetPicUp(ArtPixmap(picture + QStringLiteral("_up")));
  button->SetPicDown(ArtPixmap(picture + QStringLiteral("_down")));
  button->SetPic(ArtPixmap(picture));
  return button;
}

MainWindowView& TFMain::View() { return *view_; }

void TFMain::SetSettingsForm(TForm1* form) { form1_ = form; }

TImgBtn* TFMain::ImgBtn(int number) const {
  return number >= 1 && number <= 5 ? imgBtn_[number - 1] : nullptr;
}

bool TFMain::FormCreate() {
  bool carryOn = false;
  RunHandler(nullptr, [this, &carryOn] {
    if (!logic_->FormCreate()) return;
    carryOn = true;
    ShapeWindowFromPicture(*this, ArtImage(QString::fromUtf8(texts::kMainPicture)));
  });
  return carryOn;
}

void TFMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_ || event->spontaneous()) return;
  shownOnce_ = true;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
  }
}

void TFMain::FormShow() {
  RunHandler(this, [this] { logic_->FormShow(); });
}

void TFMain::ShowAfterStartup() {
  if (!closed_) show();
}

void TFMain::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    RunHandler(this, [this] { logic_->FormClose(); });
  }
  // Closing the main window ends the program, the hidden dialog with it.
  if (form1_) form1_->hide();
  event->accept();
}

void TFMain::ImgBtn1Click() {
  RunHandler(this, [this] { logic_->ImgBtn1Click(); });
}

void TFMain::ImgBtn2Click() {
  RunHandler(this, [this] { logic_->ImgBtn2Click(); });
}

void TFMain::ImgBtn3Click() {
  RunHandler(this, [this] { logic_->ImgBtn3Click(); });
}

void TFMain::ImgBtn4Click() {
  RunHandler(this, [this] { logic_->ImgBtn4Click(); });
}

void TFMain::ImgBtn5Click() {
  if (form1_) form1_->Open();
}

void TFMain::WebBrowser1NavigateComplete2() {
  RunHandler(this, [this] { logic_->WebBrowser1NavigateComplete2(); });
}

void TFMain::SetStatusText(const QString& text) { label3_->setText(text); }

void TFMain::SetPlayButtonVisible(bool visible) { imgBtn_[0]->setVisible(visible); }

void TFMain::SetCheckButtonVisible(bool visible) { imgBtn_[1]->setVisible(visible); }

void TFMain::SetGaugeValues(Gauge g, int32_t max, int32_t progress) {
  (g == Gauge::File ? gauge1_ : gauge2_)->SetValues(max, progress);
}

void TFMain::ShowNewsPanel() {
  panel1_->show();
  webBrowser1_->show();
}

void TFMain::OpenNewsPage(const QString& url) { webBrowser1_->Navigate(url); }
