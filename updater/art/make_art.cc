// Draws the updater's window and button pictures: uncompressed 24-bit BMPs whose top-left pixel
// carries the key colour that is cut out of the window. Everything is drawn from fixed numbers,
// so running it again gives the same files.
//
//   make_art <output folder>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <QTextStream>
#include <cstdio>
#include <functional>

#include "updater/forms/main_form_layout.h"
#include "updater/forms/settings_form_layout.h"
#include "updater/ui/qt_geometry.h"

namespace {

namespace ml = main_form_layout;
namespace sl = settings_form_layout;

const QColor kMainKey(0, 255, 1);
const QColor kDialogKey(0, 255, 24);

// The steel-blue scheme, picked to sit with the gauges' bar colours and the labels' text.
const QColor kRimLight(96, 122, 154);
const QColor kRimDark(30, 41, 58);
const QColor kOuterEdge(8, 11, 17);
const QColor kBodyTop(31, 44, 64);
const QColor kBodyBottom(17, 24, 36);
const QColor kWell(12, 17, 26);
const QColor kLineDark(9, 13, 20);
const QColor kLineLight(58, 78, 104);
const QColor kTitleTop(214, 226, 238);
const QColor kTitleBottom(133, 157, 179);
const QColor kAccent(62, 91, 150);

QFont Font(const char* family, int pixelSize, int weight, double spacing = 0) {
  QFont font;
  font.setFamilies({QString::fromUtf8(family), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(pixelSize);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setHintingPreference(QFont::PreferFullHinting);
  if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return font;
}

// Pixels drawn at least half opaque become the picture (laid over the outer edge colour so the
// outline has no green fringe); everything else becomes the key colour.
QImage Flatten(const QImage& canvas, QColor key) {
  QImage out(canvas.size(), QImage::Format_RGB888);
  for (int y = 0; y < canvas.height(); ++y) {
    for (int x = 0; x < canvas.width(); ++x) {
      const QColor c = canvas.pixelColor(x, y);
      if (c.alpha() < 128) {
        out.setPixelColor(x, y, key);
        continue;
      }
      const double a = c.alphaF();
      out.setPixelColor(x, y,
                        QColor(qRound(c.redF() * a * 255 + kOuterEdge.red() * (1 - a)),
                               qRound(c.greenF() * a * 255 + kOuterEdge.green() * (1 - a)),
                               qRound(c.blueF() * a * 255 + kOuterEdge.blue() * (1 - a))));
    }
  }
  return out;
}

QImage Canvas(QSize size) {
  QImage canvas(size, QImage::Format_ARGB32);
  canvas.fill(Qt::transparent);
  return canvas;
}

QLinearGradient Vertical(double top, double bottom, QColor a, QColor b) {
  QLinearGradient g(0, top, 0, bottom);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  return g;
}

void Line(QPainter& p, QColor c, QPointF a, QPointF b) {
  p.setPen(QPen(c, 1));
  p.drawLine(a, b);
}

// A sunken slot: dark edge top and left, light edge bottom and right, around rect.
void Sunken(QPainter& p, QRectF r, QColor fill) {
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRect(r);
  Line(p, kLineDark, r.topLeft() + QPointF(-0.5, -0.5), r.topRight() + QPointF(0.5, -0.5));
  Line(p, kLineDark, r.topLeft() + QPointF(-0.5, -0.5), r.bottomLeft() + QPointF(-0.5, 0.5));
  Line(p, kLineLight, r.bottomLeft() + QPointF(-0.5, 0.5), r.bottomRight() + QPointF(0.5, 0.5));
  Line(p, kLineLight, r.topRight() + QPointF(0.5, -0.5), r.bottomRight() + QPointF(0.5, 0.5));
}

void ShadowedText(QPainter& p, QRectF r, int flags, const QString& text, const QBrush& brush) {
  p.setPen(QColor(0, 0, 0, 170));
  p.drawText(r.translated(1, 1), flags, text);
  p.setPen(QPen(brush, 1));
  p.drawText(r, flags, text);
}

// ---------------------------------------------------------------------------------------------
// Main window

// The outline: a rounded body with a raised tab at the top left that carries the name.
QPainterPath MainOutline(double inset) {
  QPainterPath body;
  body.addRoundedRect(QRectF(inset, 8 + inset, 800 - 2 * inset, 591 - 2 * inset), 18 - inset,
                      18 - inset);
  QPainterPath tab;
  tab.moveTo(18 + inset * 0.4, 9 + inset);
  tab.cubicTo(26, 9 + inset, 28, inset, 40, inset);
  tab.lineTo(262, inset);
  tab.cubicTo(274, inset, 276, 9 + inset, 284 - inset * 0.4, 9 + inset);
  tab.closeSubpath();
  return body.united(tab).simplified();
}

void DrawMain(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);

  // Rim and body.
  p.setPen(Qt::NoPen);
  p.setBrush(Vertical(0, 599, kRimLight, kRimDark));
  p.drawPath(MainOutline(0));
  p.setBrush(Vertical(0, 599, kBodyTop, kBodyBottom));
  p.drawPath(MainOutline(3));
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(150, 175, 205, 70), 1));
  p.drawPath(MainOutline(3.5));

  // Header: a faint band with a groove under it.
  p.setPen(Qt::NoPen);
  p.setBrush(Vertical(10, 38, QColor(52, 72, 100, 110), QColor(52, 72, 100, 0)));
  p.drawRect(QRectF(4, 10, 792, 28));
  Line(p, kLineDark, QPointF(14, 37.5), QPointF(786, 37.5));
  Line(p, QColor(70, 94, 124), QPointF(14, 38.5), QPointF(786, 38.5));

  // The name in the tab.
  QLinearGradient titleGradient(0, 9, 0, 31);
  titleGradient.setColorAt(0, kTitleTop);
  titleGradient.setColorAt(1, kTitleBottom);
  p.setFont(Font("DejaVu Sans", 17, QFont::Bold, 3.2));
  ShadowedText(p, QRectF(40, 7, 222, 28), Qt::AlignCenter, QStringLiteral("OSTRIVANE"),
               titleGradient);
  // Small marks either side of the name.
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  for (double x : {30.0, 266.0}) {
    QPainterPath diamond;
    diamond.moveTo(x, 17);
    diamond.lineTo(x + 4, 21);
    diamond.lineTo(x, 25);
    diamond.lineTo(x - 4, 21);
    diamond.closeSubpath();
    p.drawPath(diamond);
  }
  // A quiet line of text on the header's right, before the buttons.
  p.setFont(Font("DejaVu Sans Condensed", 10, QFont::Normal, 0.6));
  p.setPen(QColor(94, 127, 143));
  p.drawText(QRectF(300, 14, 380, 20), Qt::AlignRight | Qt::AlignVCenter,
             QStringLiteral("обновление клиента"));

  // The news well that the browser covers once the page has loaded.
  const QRectF well(10, 40, 778, 443);
  Sunken(p, well, kWell);
  QRadialGradient glow(well.center(), 420);
  glow.setColorAt(0, QColor(40, 58, 86));
  glow.setColorAt(1, kWell);
  p.setPen(Qt::NoPen);
  p.setBrush(glow);
  p.drawRect(well);
  // A fine diagonal pattern and the name as a watermark.
  p.save();
  p.setClipRect(well);
  p.setPen(QPen(QColor(255, 255, 255, 7), 1));
  for (int x = -440; x < 800; x += 9) p.drawLine(QPointF(x, 483), QPointF(x + 443, 40));
  p.setFont(Font("DejaVu Sans", 58, QFont::Bold, 14));
  p.setPen(QColor(120, 150, 190, 26));
  p.drawText(well, Qt::AlignCenter, QStringLiteral("OSTRIVANE"));
  p.restore();

  // The console under the well: a plate for the gauges and the status line.
  const QRectF plate(22, 496, 544, 68);
  p.setPen(QPen(kLineDark, 1));
  p.setBrush(Vertical(plate.top(), plate.bottom(), QColor(15, 21, 32), QColor(24, 34, 50)));
  p.drawRoundedRect(plate, 6, 6);
  p.setPen(QPen(QColor(70, 94, 124, 150), 1));
  p.drawLine(QPointF(plate.left() + 6, plate.bottom() + 1),
             QPointF(plate.right() - 6, plate.bottom() + 1));
  // Slots for the two gauges, one pixel round each bar.
  for (QRect g : {ToQt(ml::kGauge1), ToQt(ml::kGauge2)})
    Sunken(p, QRectF(g).adjusted(0, 0, 0, 0), Qt::black);
  // A thin rule under the status line.
  QLinearGradient rule(ToQt(ml::kLabel3).left(), 0, ToQt(ml::kLabel3).right(), 0);
  rule.setColorAt(0, QColor(62, 91, 150, 0));
  rule.setColorAt(0.5, QColor(62, 91, 150, 150));
  rule.setColorAt(1, QColor(62, 91, 150, 0));
  p.setPen(QPen(QBrush(rule), 1));
  p.drawLine(QPointF(ToQt(ml::kLabel3).left(), 526.5), QPointF(ToQt(ml::kLabel3).right(), 526.5));
  // Rivets in the plate's corners.
  for (QPointF c : {QPointF(30, 504), QPointF(558, 504), QPointF(30, 556), QPointF(558, 556)}) {
    QRadialGradient rivet(c - QPointF(0.8, 0.8), 3);
    rivet.setColorAt(0, QColor(150, 172, 198));
    rivet.setColorAt(1, QColor(40, 54, 74));
    p.setPen(Qt::NoPen);
    p.setBrush(rivet);
    p.drawEllipse(c, 2.2, 2.2);
  }

  // Sockets behind the buttons.
  const QPointF playCentre = QRectF(ToQt(ml::kImgBtn1)).center();
  QRadialGradient socket(playCentre, 48);
  socket.setColorAt(0.80, QColor(6, 9, 14));
  socket.setColorAt(0.93, QColor(20, 28, 42));
  socket.setColorAt(1.0, QColor(70, 94, 124, 0));
  p.setBrush(socket);
  p.drawEllipse(playCentre, 48, 48);
  for (QRect b : {ToQt(ml::kImgBtn2), ToQt(ml::kImgBtn3)}) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(6, 9, 14, 180));
    p.drawRoundedRect(QRectF(b).adjusted(-2, -2, 2, 2), 5, 5);
  }

  // Small print in the bottom rim.
  p.setFont(Font("DejaVu Sans Condensed", 9, QFont::Normal, 0.5));
  p.setPen(QColor(70, 94, 124));
  p.drawText(QRectF(24, 570, 540, 16), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("Ostrivane  ·  проверка и загрузка файлов игры"));
}

// ---------------------------------------------------------------------------------------------
// Buttons. Each picture starts as the part of the background under the button, so the button's
// corners blend with the window.

enum class State { Rest, Up, Down };

struct Plate {
  QColor top, bottom, border, text;
};

Plate PlateFor(State s) {
  switch (s) {
    case State::Rest:
      return {QColor(48, 68, 98), QColor(28, 40, 60), QColor(82, 108, 140), QColor(200, 212, 226)};
    case State::Up:
      return {QColor(66, 96, 140), QColor(36, 54, 82), QColor(128, 160, 198),
              QColor(250, 252, 255)};
    case State::Down:
      return {QColor(20, 30, 46), QColor(38, 56, 84), QColor(62, 91, 150), QColor(176, 196, 220)};
  }
  return {};
}

void DrawTextButton(QPainter& p, QSizeF size, State s, const QString& text, int pixelSize,
                    double radius) {
  p.setRenderHint(QPainter::Antialiasing);
  const Plate c = PlateFor(s);
  const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
  p.setPen(QPen(c.border, 1));
  p.setBrush(Vertical(0, size.height(), c.top, c.bottom));
  p.drawRoundedRect(r, radius, radius);
  // A gloss line inside the top edge, the pressed face has none.
  if (s != State::Down) {
    p.setPen(QPen(QColor(255, 255, 255, s == State::Up ? 60 : 34), 1));
    p.drawLine(QPointF(r.left() + radius, 1.5), QPointF(r.right() - radius, 1.5));
  }
  const QPointF shift = s == State::Down ? QPointF(1, 1) : QPointF(0, 0);
  p.setFont(Font("DejaVu Sans Condensed", pixelSize, QFont::Bold, 0.4));
  ShadowedText(p, r.translated(shift), Qt::AlignCenter, text, QBrush(c.text));
}

void DrawPlay(QPainter& p, QSizeF size, State s) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(size.width() / 2, size.height() / 2);
  const QPointF shift = s == State::Down ? QPointF(1, 1) : QPointF(0, 0);
  // Halo when hovered.
  if (s == State::Up) {
    QRadialGradient halo(centre, 47);
    halo.setColorAt(0.82, QColor(90, 140, 220, 150));
    halo.setColorAt(1.0, QColor(90, 140, 220, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(halo);
    p.drawEllipse(centre, 47, 47);
  }
  // Metal ring.
  QLinearGradient ring(0, centre.y() - 42, 0, centre.y() + 42);
  ring.setColorAt(0, s == State::Down ? QColor(50, 66, 88) : QColor(150, 176, 206));
  ring.setColorAt(1, s == State::Down ? QColor(110, 136, 168) : QColor(34, 46, 64));
  p.setPen(QPen(kOuterEdge, 1));
  p.setBrush(ring);
  p.drawEllipse(centre, 42, 42);
  // Face.
  QRadialGradient face(centre + QPointF(0, -18) + shift, 52);
  switch (s) {
    case State::Rest:
      face.setColorAt(0, QColor(80, 116, 170));
      face.setColorAt(1, QColor(22, 34, 56));
      break;
    case State::Up:
      face.setColorAt(0, QColor(104, 146, 210));
      face.setColorAt(1, QColor(30, 48, 80));
      break;
    case State::Down:
      face.setColorAt(0, QColor(36, 54, 84));
      face.setColorAt(1, QColor(14, 22, 36));
      break;
  }
  p.setPen(QPen(QColor(10, 16, 26), 1));
  p.setBrush(face);
  p.drawEllipse(centre + shift * 0.5, 36.5, 36.5);
  // Gloss on the upper half.
  if (s != State::Down) {
    QLinearGradient gloss(0, centre.y() - 36, 0, centre.y());
    gloss.setColorAt(0, QColor(255, 255, 255, s == State::Up ? 70 : 46));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawEllipse(QRectF(centre.x() - 28, centre.y() - 34, 56, 34));
  }
  // Triangle and word.
  const QColor glyph = s == State::Up ? QColor(255, 255, 255) : QColor(214, 226, 238);
  QPainterPath triangle;
  const QPointF t = centre + shift + QPointF(3, -8);
  triangle.moveTo(t + QPointF(-10, -14));
  triangle.lineTo(t + QPointF(14, 0));
  triangle.lineTo(t + QPointF(-10, 14));
  triangle.closeSubpath();
  p.setPen(QPen(QColor(0, 0, 0, 120), 2));
  p.setBrush(glyph);
  p.drawPath(triangle);
  p.setFont(Font("DejaVu Sans Condensed", 11, QFont::Bold, 1.2));
  ShadowedText(p, QRectF(centre.x() - 36, centre.y() + 10, 72, 16).translated(shift),
               Qt::AlignCenter, QStringLiteral("ИГРАТЬ"), QBrush(glyph));
}

void DrawClose(QPainter& p, QSizeF size, State s) {
  p.setRenderHint(QPainter::Antialiasing);
  QColor top, bottom, border, cross;
  switch (s) {
    case State::Rest:
      top = QColor(48, 68, 98), bottom = QColor(28, 40, 60), border = QColor(82, 108, 140);
      cross = QColor(200, 212, 226);
      break;
    case State::Up:
      top = QColor(176, 84, 94), bottom = QColor(120, 50, 58), border = QColor(210, 130, 138);
      cross = QColor(255, 255, 255);
      break;
    case State::Down:
      top = QColor(90, 38, 44), bottom = QColor(142, 65, 73), border = QColor(142, 65, 73);
      cross = QColor(230, 210, 212);
      break;
  }
  const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
  p.setPen(QPen(border, 1));
  p.setBrush(Vertical(0, size.height(), top, bottom));
  p.drawRoundedRect(r, 4, 4);
  const QPointF c = r.center() + (s == State::Down ? QPointF(0.5, 0.5) : QPointF(0, 0));
  p.setPen(QPen(cross, 2, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
  p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
}

void DrawSettingsButton(QPainter& p, QSizeF size, State s) {
  p.setRenderHint(QPainter::Antialiasing);
  const Plate c = PlateFor(s);
  const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
  p.setPen(QPen(s == State::Rest ? QColor(62, 84, 112) : c.border, 1));
  p.setBrush(Vertical(0, size.height(), s == State::Rest ? QColor(34, 48, 70) : c.top,
                      s == State::Rest ? QColor(24, 34, 50) : c.bottom));
  p.drawRoundedRect(r, 3, 3);
  p.setFont(Font("DejaVu Sans Condensed", 10, QFont::Normal, 0.3));
  p.setPen(c.text);
  p.drawText(r.translated(s == State::Down ? QPointF(1, 1) : QPointF(0, 0)), Qt::AlignCenter,
             QStringLiteral("Настройки"));
}

// ---------------------------------------------------------------------------------------------
// Settings dialog

void DrawDialog(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF outer(0, 0, 200, 250);
  p.setPen(Qt::NoPen);
  p.setBrush(Vertical(0, 250, kRimLight, kRimDark));
  p.drawRoundedRect(outer, 12, 12);
  p.setBrush(Vertical(0, 250, kBodyTop, kBodyBottom));
  p.drawRoundedRect(outer.adjusted(3, 3, -3, -3), 9, 9);

  // Title band.
  QPainterPath band;
  band.addRoundedRect(QRectF(3, 3, 194, 32), 9, 9);
  QPainterPath square;
  square.addRect(QRectF(3, 20, 194, 15));
  p.setBrush(Vertical(3, 35, QColor(56, 80, 114), QColor(32, 46, 68)));
  p.drawPath(band.united(square).simplified());
  Line(p, kLineDark, QPointF(4, 35.5), QPointF(196, 35.5));
  Line(p, QColor(70, 94, 124), QPointF(4, 36.5), QPointF(196, 36.5));
  p.setFont(Font("DejaVu Sans", 13, QFont::Bold, 1.0));
  QLinearGradient titleGradient(0, 8, 0, 30);
  titleGradient.setColorAt(0, kTitleTop);
  titleGradient.setColorAt(1, kTitleBottom);
  ShadowedText(p, QRectF(3, 3, 194, 32), Qt::AlignCenter, QStringLiteral("Настройки"),
               titleGradient);
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  for (double x : {40.0, 160.0}) p.drawEllipse(QPointF(x, 19), 2, 2);

  // The options sit on a sunken plate, in two groups: video above the rule, game below.
  const QRectF plate(9, 42, 182, 150);
  p.setPen(QPen(kLineDark, 1));
  p.setBrush(Vertical(plate.top(), plate.bottom(), QColor(15, 21, 32), QColor(22, 31, 46)));
  p.drawRoundedRect(plate, 5, 5);
  Line(p, QColor(70, 94, 124, 110), QPointF(16, 160.5), QPointF(184, 160.5));

  // Buttons' bay.
  Line(p, kLineDark, QPointF(10, 200.5), QPointF(190, 200.5));
  Line(p, QColor(70, 94, 124), QPointF(10, 201.5), QPointF(190, 201.5));
  for (QRect b : {ToQt(sl::kSpeedButton1), ToQt(sl::kSpeedButton2)}) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(6, 9, 14, 170));
    p.drawRoundedRect(QRectF(b).adjusted(-2, -2, 2, 2), 5, 5);
  }
}

// ---------------------------------------------------------------------------------------------

bool Save(const QImage& image, const QString& folder, const QString& name) {
  const QString path = QDir(folder).filePath(name);
  if (image.format() != QImage::Format_RGB888 || !image.save(path, "BMP")) {
    std::fprintf(stderr, "make_art: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

using ButtonPainter = std::function<void(QPainter&, QSizeF, State)>;

bool SaveButton(const QImage& background, QRect place, const QString& folder, const char* name,
                const ButtonPainter& paint) {
  const struct {
    State state;
    const char* suffix;
  } states[] = {{State::Rest, ""}, {State::Up, "_up"}, {State::Down, "_down"}};
  for (const auto& st : states) {
    QImage picture = background.copy(place).convertToFormat(QImage::Format_ARGB32);
    {
      QPainter p(&picture);
      paint(p, QSizeF(place.size()), st.state);
    }
    if (!Save(picture.convertToFormat(QImage::Format_RGB888), folder,
              QString::fromUtf8(name) + QString::fromUtf8(st.suffix) + QStringLiteral(".bmp"))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_art <output folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);

  QImage mainCanvas = Canvas(ToQt(ml::kClientSize));
  {
    QPainter p(&mainCanvas);
    DrawMain(p);
  }
  const QImage main = Flatten(mainCanvas, kMainKey);

  QImage dialogCanvas = Canvas(ToQt(sl::kClientSize));
  {
    QPainter p(&dialogCanvas);
    DrawDialog(p);
  }
  const QImage dialog = Flatten(dialogCanvas, kDialogKey);

  const auto text = [](const char* label, int pixelSize, double radius) {
    return [=](QPainter& p, QSizeF size, State s) {
      DrawTextButton(p, size, s, QString::fromUtf8(label), pixelSize, radius);
    };
  };
  const bool ok = Save(main, folder, QStringLiteral("main.bmp")) &&
                  Save(dialog, folder, QStringLiteral("dialog.bmp")) &&
                  SaveButton(main, ToQt(ml::kImgBtn1), folder, "play", DrawPlay) &&
                  SaveButton(main, ToQt(ml::kImgBtn2), folder, "check", text("ПРОВЕРИТЬ", 11, 5)) &&
                  SaveButton(main, ToQt(ml::kImgBtn3), folder, "exit", text("ВЫХОД", 11, 5)) &&
                  SaveButton(main, ToQt(ml::kImgBtn4), folder, "close", DrawClose) &&
                  SaveButton(main, ToQt(ml::kImgBtn5), folder, "settings", DrawSettingsButton);
  return ok ? 0 : 1;
}
