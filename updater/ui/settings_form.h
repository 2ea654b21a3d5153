#pragma once
// The game settings dialog: seven of the game's video and party options, read from the game's
// system/option.ini once at start and written back on apply. A small shaped window that stays
// hidden until the main window's settings button opens it; while it is shown the main window is
// disabled (the dialog itself is not modal) and the dialog stays above it.
#include <QPointer>
#include <QWidget>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class WindowDrag;
struct GameOptions;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // mainForm: the window that is disabled while the dialog is shown; baseFolder: the folder the
  // updater was started in, whose system/option.ini the dialog edits.
  TForm1(QWidget* mainForm, std::string baseFolder);

  // Shapes the window, then loads the options. A load error is shown in the error box; the
  // dialog stays usable with whatever had been loaded before the error.
  void FormCreate();
  // Both throw: a switch that is neither true nor false, a write that fails.
  void LoadGameOptions();
  void SaveGameOptions();

  // Disables the main window and shows the dialog over it, centred on the screen the first time.
  void Open();
  void SpeedButton1Click();  // apply
  void SpeedButton2Click();  // cancel

  // The base folder + "system/option.ini". It does not follow the current folder, which
  // starting the game moves.
  std::string OptionFilePath() const;

  QComboBox* ComboBox1() const { return comboBox1_; }
  QComboBox* ComboBox2() const { return comboBox2_; }
  QComboBox* ComboBox3() const { return comboBox3_; }
  QComboBox* ComboBox4() const { return comboBox4_; }
  QCheckBox* CheckBox1() const { return checkBox1_; }
  QCheckBox* CheckBox2() const { return checkBox2_; }
  QPushButton* SpeedButton1() const { return speedButton1_; }
  QPushButton* SpeedButton2() const { return speedButton2_; }
  WindowDrag* Drag() const { return drag_; }

 protected:
  // A close request from outside (a window manager's shortcut) is a cancel: hiding the dialog
  // any other way would leave the main window disabled for good.
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* AddLabel(const char* name, const QString& text, QRect geometry);
  QComboBox* AddList(const char* name, QRect geometry, const QStringList& entries, bool flat);
  QCheckBox* AddCheckBox(const char* name, QRect geometry, const QString& text);
  QPushButton* AddButton(const char* name, QRect geometry, const QString& text);
  void HideAndEnableMain();
  GameOptions Options() const;
  void ShowOptions(const GameOptions& options);

  QPointer<QWidget> mainForm_;
  std::string baseFolder_;
  QComboBox* comboBox1_ = nullptr;
  QComboBox* comboBox2_ = nullptr;
  QComboBox* comboBox3_ = nullptr;
  QComboBox* comboBox4_ = nullptr;
  QCheckBox* checkBox1_ = nullptr;
  QCheckBox* checkBox2_ = nullptr;
  QPushButton* speedButton1_ = nullptr;
  QPushButton* speedButton2_ = nullptr;
  WindowDrag* drag_ = nullptr;
  bool placed_ = false;
};
