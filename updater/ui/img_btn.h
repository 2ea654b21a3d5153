#pragma once
// A push button made of three pictures: Pic at rest, PicUp while the pointer is over it, PicDown
// while the left button is held down on it. It has no text and takes no focus; a completed
// left-button press is reported by clicked().
#include <QPixmap>
#include <QWidget>
#include <cstdint>
#include <functional>

// The mouse report handed to the four events: which report, the buttons and keys held, and the
// position in the button's own coordinates (0, 0 for enter and leave).
struct TWMMouse {
  uint32_t Msg = 0;
  uint32_t Keys = 0;
  int16_t XPos = 0;
  int16_t YPos = 0;
  int32_t Result = 0;
};

// Report numbers and key flags, with the values the first platform of this program gave them.
enum : uint32_t {
  kMsgMouseEnter = 0xB013,
  kMsgMouseLeave = 0xB014,
  kMsgLButtonDown = 0x0201,
  kMsgLButtonUp = 0x0202,
};
enum : uint32_t {
  kKeyLButton = 0x01,
  kKeyRButton = 0x02,
  kKeyShift = 0x04,
  kKeyControl = 0x08,
  kKeyMButton = 0x10,
};

using TOnMouseEvent = std::function<void(TWMMouse)>;

class TImgBtn : public QWidget {
  Q_OBJECT

 public:
  explicit TImgBtn(QWidget* parent = nullptr);

  // The picture on screen. Each state change shows a copy of one of the three stored pictures.
  const QPixmap& Picture() const { return picture_; }
  void SetPicture(const QPixmap& picture);

  const QPixmap& Pic() const { return pic_; }
  const QPixmap& PicUp() const { return picUp_; }
  const QPixmap& PicDown() const { return picDown_; }
  void SetPic(const QPixmap& pic);          // shows it at once
  void SetPicUp(const QPixmap& picUp);      // shown from the next enter or release on
  void SetPicDown(const QPixmap& picDown);  // shown from the next press or enter on

  bool Hovered() const { return hovered_; }
  bool Pressed() const { return pressed_; }
  bool Supported() const { return supported_; }
  // Off: the button keeps its picture and flags and acts as a plain picture with a click.
  void SetSupported(bool supported) { supported_ = supported; }

  TOnMouseEvent OnMouseEnter;
  TOnMouseEvent OnMouseLeave;
  TOnMouseEvent OnMouseDown;
  TOnMouseEvent OnMouseUp;

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // The enter and leave reports, each sent once per crossing of the button's edge.
  void PointerEntered();
  void PointerLeft();

  static TWMMouse Report(uint32_t msg, const QMouseEvent* event);
  static void Fire(const TOnMouseEvent& handler, const TWMMouse& report);

  QPixmap picture_;
  QPixmap pic_;
  QPixmap picUp_;
  QPixmap picDown_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool supported_ = true;
  bool clickArmed_ = false;     // a left press began on this button and has not been released
  bool pointerInside_ = false;  // as far as the last enter or leave report said
};
