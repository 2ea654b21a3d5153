#include "updater/ui/art.h"

#include <mutex>
#include <stdexcept>

// Outside any namespace: the resource initialiser is declared at global scope.
static void InitArtResources() { Q_INIT_RESOURCE(art); }

QImage ArtImage(const QString& name) {
  // The pictures sit in a static library; naming their initialiser here keeps the linker from
  // dropping them.
  static std::once_flag once;
  std::call_once(once, InitArtResources);
  QImage image(QStringLiteral(":/art/") + name + QStringLiteral(".bmp"));
  if (image.isNull()) throw std::runtime_error("Missing picture " + name.toStdString());
  return image;
}

QPixmap ArtPixmap(const QString& name) { return QPixmap::fromImage(ArtImage(name)); }
