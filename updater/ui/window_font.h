#pragma once
// The windows' font: an 11-pixel sans font. The control sizes were laid out for a narrow bitmap
// font; the condensed face, narrowed a little further, keeps every caption inside its box.
#include <QFont>

QFont WindowFont();
