#pragma once
// The shared layout tables' places and colours as Qt's.
#include <QColor>
#include <QRect>
#include <QSize>

#include "updater/forms/geometry.h"

inline QRect ToQt(forms::Rect r) { return {r.x, r.y, r.width, r.height}; }
inline QSize ToQt(forms::Size s) { return {s.width, s.height}; }
inline QColor ToQt(forms::Rgb c) { return {c.r, c.g, c.b}; }
