#pragma once
// Ostrivane's main window: a borderless 800 x 599 window shaped by its background picture, with
// the news panel, two gauges, the status line and five picture buttons. Its handlers forward to
// the updater's logic; everything the logic does to the window goes through QtMainWindowView.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "updater/main_window_view.h"
#include "updater/run_state.h"

class QLabel;
class NewsBrowser;
class QtMainWindowView;
class TForm1;
class TGauge;
class TImgBtn;
class UpdaterLogic;
class WindowDrag;

class TFMain : public QWidget {
  Q_OBJECT

 public:
  explicit TFMain(UpdaterEnvironment env);
  ~TFMain() override;

  // The creation handler, run before the window is first shown. False when the program has to
  // end (the logic has shown why). On success the window has its outline and the news page is
  // loading.
  bool FormCreate();
  // Runs FormShow: the start-up's list and self check run on the worker, and the window appears
  // once they are done, after the message boxes they brought up, as it did when they ran before
  // it was shown. The window's own thread stays free meanwhile; closing it stops them.
  void FormShow();
  // The dialog that the settings button opens.
  void SetSettingsForm(TForm1* form);

  void ImgBtn1Click();  // play
  void ImgBtn2Click();  // full check
  void ImgBtn3Click();  // close
  void ImgBtn4Click();  // close
  void ImgBtn5Click();  // settings
  void WebBrowser1NavigateComplete2();

  MainWindowView& View();
  UpdaterLogic& Logic() { return *logic_; }

  // What the view does on the window's thread.
  void SetStatusText(const QString& text);
  void SetPlayButtonVisible(bool visible);
  void SetCheckButtonVisible(bool visible);
  void SetGaugeValues(Gauge g, int32_t max, int32_t progress);
  void ShowNewsPanel();
  void OpenNewsPage(const QString& url);
  void ShowAfterStartup();  // a window closed meanwhile stays closed

  TImgBtn* ImgBtn(int number) const;  // 1 to 5
  TGauge* Gauge1() const { return gauge1_; }
  TGauge* Gauge2() const { return gauge2_; }
  QLabel* Label3() const { return label3_; }
  QWidget* Panel1() const { return panel1_; }
  NewsBrowser* WebBrowser1() const { return webBrowser1_; }
  WindowDrag* Drag() const { return drag_; }

 protected:
  void showEvent(QShowEvent* event) override;    // centred on the screen, the first time
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  QLabel* AddLabel(const char* name, const QString& text, QRect geometry, QColor color);
  TImgBtn* AddButton(const char* name, QRect geometry, const QString& picture);

  TGauge* gauge1_ = nullptr;
  TGauge* gauge2_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* label2_ = nullptr;
  QLabel* label3_ = nullptr;
  TImgBtn* imgBtn_[5] = {};
  QWidget* panel1_ = nullptr;
  NewsBrowser* webBrowser1_ = nullptr;
  WindowDrag* drag_ = nullptr;
  QPointer<TForm1> form1_;
  bool shownOnce_ = false;
  bool closed_ = false;

  // The logic goes first when the window goes: its destructor joins a running pass, whose view
  // calls must still find the view.
  std::unique_ptr<QtMainWindowView> view_;
  std::unique_ptr<UpdaterLogic> logic_;
};
