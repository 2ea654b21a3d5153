#pragma once
// Where the settings dialog's controls sit, in client pixels, and their colours; shared by both
// dialogs and their artwork.
#include "updater/forms/geometry.h"

namespace settings_form_layout {

using forms::Rect;
using forms::Rgb;

inline constexpr forms::Size kClientSize{200, 250};

inline constexpr Rect kLabel1{17, 51, 69, 13};
inline constexpr Rect kLabel2{17, 75, 84, 13};
inline constexpr Rect kLabel3{17, 99, 48, 13};
inline constexpr Rect kLabel4{22, 167, 24, 13};
inline constexpr Rect kComboBox1{104, 48, 81, 21};
inline constexpr Rect kComboBox2{104, 72, 81, 21};
inline constexpr Rect kComboBox3{104, 96, 81, 21};
inline constexpr Rect kCheckBox1{17, 122, 165, 17};
inline constexpr Rect kCheckBox2{17, 140, 165, 17};
inline constexpr Rect kComboBox4{58, 164, 127, 21};
inline constexpr Rect kSpeedButton1{32, 210, 65, 25};
inline constexpr Rect kSpeedButton2{104, 210, 65, 25};

inline constexpr Rgb kLabelText{202, 202, 202};
inline constexpr Rgb kListGround{47, 60, 83};
inline constexpr Rgb kListText{202, 202, 202};
inline constexpr Rgb kCheckGround{35, 55, 82};
inline constexpr Rgb kCheckText{202, 202, 202};
inline constexpr Rgb kButtonText{232, 232, 232};

}  // namespace settings_form_layout
