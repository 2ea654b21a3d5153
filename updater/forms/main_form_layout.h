#pragma once
// Where the main window's controls sit, in client pixels, and their colours. The background
// picture is drawn around these places, so both windows and the artwork read them here.
#include "updater/forms/geometry.h"

namespace main_form_layout {

using forms::Rect;
using forms::Rgb;

inline constexpr forms::Size kClientSize{800, 599};

inline constexpr Rect kGauge1{127, 531, 430, 5};  // bytes of the current download
inline constexpr Rect kGauge2{127, 546, 430, 5};  // entries of the current pass
inline constexpr Rect kLabel1{33, 526, 82, 13};
inline constexpr Rect kLabel2{33, 540, 85, 13};
inline constexpr Rect kLabel3{128, 512, 429, 13};   // the status line
inline constexpr Rect kImgBtn1{686, 485, 96, 99};   // play
inline constexpr Rect kImgBtn2{575, 506, 101, 27};  // check
inline constexpr Rect kImgBtn3{575, 535, 101, 26};  // close
inline constexpr Rect kImgBtn4{768, 15, 20, 20};    // close
inline constexpr Rect kImgBtn5{696, 18, 65, 15};    // settings
inline constexpr Rect kPanel1{12, 42, 774, 439};
// The browser reaches two pixels past each edge of the panel, hiding the panel's own edge.
inline constexpr Rect kWebBrowser1InPanel{-2, -2, 778, 443};

inline constexpr Rgb kGauge1Bar{62, 91, 150};
inline constexpr Rgb kGauge2Bar{142, 65, 73};
inline constexpr Rgb kGaugeGround{0, 0, 0};
inline constexpr Rgb kCaptionText{133, 157, 179};  // Label1, Label2
inline constexpr Rgb kStatusText{94, 127, 143};    // Label3

}  // namespace main_form_layout
