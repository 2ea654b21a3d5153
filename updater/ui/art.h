#pragma once
// The windows' pictures, embedded in the program.
#include <QImage>
#include <QPixmap>
#include <QString>

// name without its extension, for example "main" or "play_up". A missing picture is a fault of
// the build and throws.
QImage ArtImage(const QString& name);
QPixmap ArtPixmap(const QString& name);
