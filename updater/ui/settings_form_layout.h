#pragma once
// Where the settings dialog's controls sit, in client pixels, and their colours; shared by the
// dialog and its artwork.
#include <QColor>
#include <QRect>
#include <QSize>

namespace settings_form_layout {

inline constexpr QSize kClientSize{200, 250};

inline constexpr QRect kLabel1{17, 51, 69, 13};
inline constexpr QRect kLabel2{17, 75, 84, 13};
inline constexpr QRect kLabel3{17, 99, 48, 13};
inline constexpr QRect kLabel4{22, 167, 24, 13};
inline constexpr QRect kComboBox1{104, 48, 81, 21};
inline constexpr QRect kComboBox2{104, 72, 81, 21};
inline constexpr QRect kComboBox3{104, 96, 81, 21};
inline constexpr QRect kCheckBox1{17, 122, 165, 17};
inline constexpr QRect kCheckBox2{17, 140, 165, 17};
inline constexpr QRect kComboBox4{58, 164, 127, 21};
inline constexpr QRect kSpeedButton1{32, 210, 65, 25};
inline constexpr QRect kSpeedButton2{104, 210, 65, 25};

inline const QColor kLabelText{202, 202, 202};
inline const QColor kListGround{47, 60, 83};
inline const QColor kListText{202, 202, 202};
inline const QColor kCheckGround{35, 55, 82};
inline const QColor kCheckText{202, 202, 202};
inline const QColor kButtonText{232, 232, 232};

}  // namespace settings_form_layout
