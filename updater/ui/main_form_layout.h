#pragma once
// Where the main window's controls sit, in client pixels, and their colours. The background
// picture is drawn around these places, so the window and the artwork both read them here.
#include <QColor>
#include <QRect>
#include <QSize>

namespace main_form_layout {

inline constexpr QSize kClientSize{800, 599};

inline constexpr QRect kGauge1{127, 531, 430, 5};  // bytes of the current download
inline constexpr QRect kGauge2{127, 546, 430, 5};  // entries of the current pass
inline constexpr QRect kLabel1{33, 526, 82, 13};
inline constexpr QRect kLabel2{33, 540, 85, 13};
inline constexpr QRect kLabel3{128, 512, 429, 13};   // the status line
inline constexpr QRect kImgBtn1{686, 485, 96, 99};   // play
inline constexpr QRect kImgBtn2{575, 506, 101, 27};  // check
inline constexpr QRect kImgBtn3{575, 535, 101, 26};  // close
inline constexpr QRect kImgBtn4{768, 15, 20, 20};    // close
inline constexpr QRect kImgBtn5{696, 18, 65, 15};    // settings
inline constexpr QRect kPanel1{12, 42, 774, 439};
// The browser reaches two pixels past each edge of the panel, hiding the panel's own edge.
inline constexpr QRect kWebBrowser1InPanel{-2, -2, 778, 443};

inline const QColor kGauge1Bar{62, 91, 150};
inline const QColor kGauge2Bar{142, 65, 73};
inline const QColor kGaugeGround{0, 0, 0};
inline const QColor kCaptionText{133, 157, 179};  // Label1, Label2
inline const QColor kStatusText{94, 127, 143};    // Label3

}  // namespace main_form_layout
