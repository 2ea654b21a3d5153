#pragma once
// Windows cut to the outline of their background picture: the colour of the picture's top-left
// pixel is the key, and every pixel of that colour is neither drawn nor hit by the mouse.
#include <QImage>
#include <QRegion>

class QWidget;

// Exactly the picture's pixels whose colour differs from pixel (0, 0), in picture coordinates.
// An empty picture gives the empty region.
QRegion RegionFromPicture(const QImage& picture);

// Makes picture the window's background (top-left at the window's origin) and the region above
// its mask. Called once, before the window is first shown.
void ShapeWindowFromPicture(QWidget& window, const QImage& picture);
