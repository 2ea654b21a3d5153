#pragma once
// The windows' font. The pictures and control sizes were laid out for an 11-pixel sans font;
// a condensed face keeps the captions inside their boxes.
#include <QFont>

QFont WindowFont();
