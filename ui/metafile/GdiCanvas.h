#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QTransform>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace kestrovan::metafile {

// The work one playback may cause; when any part runs out, or whoever waits for the playback
// sets `stop`, the rest of the records are skipped.
struct PlayBudget {
    std::int64_t records = 4'000'000;
    std::int64_t points = 32'000'000;
    std::int64_t bitmapPixels = 128'000'000;
    double paintedPixels = 4e9;
    const std::atomic<bool>* stop = nullptr;

    bool Exhausted() const {
        return records <= 0 || points <= 0 || bitmapPixels < 0 || paintedPixels <= 0 ||
               (stop != nullptr && stop->load(std::memory_order_relaxed));
    }
};

struct GdiPen {
    std::uint32_t style = 0;  // PS_* style, end cap and join bits
    double width = 0;         // logical units; 0 draws one device pixel
    QColor color = Qt::black;
    std::vector<double> dashes;  // user style entries, logical units
};

struct GdiBrush {
    enum class Kind { kSolid, kNull, kHatch, kPattern };
    Kind kind = Kind::kSolid;
    QColor color = Qt::white;
    int hatch = 0;
    QImage pattern;
    bool monochromePattern = false;  // pattern bits take text and background colours
};

struct GdiFont {
    double height = 0;  // logical units; negative: character height, positive: cell height
    double width = 0;
    int escapement = 0;   // tenths of a degree, counter-clockwise: the direction of the run
    int orientation = 0;  // tenths of a degree: the letters' own angle (advanced mode only)
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = 0;
    int pitchAndFamily = 0;
    QString face;
};

struct GdiPalette {
    std::vector<QColor> entries;
};

struct GdiRegion {
    QPainterPath path;  // logical units of the record that made it
};

using GdiObject = std::variant<std::monostate, GdiPen, GdiBrush, GdiFont, GdiPalette, GdiRegion>;

// Map modes of the page space.
enum MapMode : int {
    kMmText = 1,
    kMmLoMetric = 2,
    kMmHiMetric = 3,
    kMmLoEnglish = 4,
    kMmHiEnglish = 5,
    kMmTwips = 6,
    kMmIsotropic = 7,
    kMmAnisotropic = 8,
};

// Everything SaveDC keeps.
struct DcState {
    GdiPen pen;
    GdiBrush brush;
    GdiFont font;
    GdiPalette palette;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    bool opaqueBackground = true;
    std::uint32_t textAlign = 0;
    bool windingFill = false;
    int rop2 = 13;
    int mapMode = kMmText;
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QPointF viewportExt{1, 1};
    QTransform world;
    QPointF current{0, 0};
    bool clockwiseArcs = false;
    std::optional<QPainterPath> clip;  // in picture pixels; none: unclipped
};

// Why a figure is drawn: a closed area is filled with the brush; any figure is outlined with the
// pen.
enum class Paint { kStroke, kFill, kStrokeAndFill };

// The device context both players draw through: it keeps the state, turns logical coordinates
// into the picture's pixels and draws onto the painter. The picture's own pixels run from
// (0, 0) to its natural size; `deviceToPicture` maps device units there. Its code lies in one
// file per kind of work: GdiCanvas.cpp (state, objects, clipping, cost), GdiShapes.cpp (figures
// and paths), GdiText.cpp (text and fonts), GdiBitmaps.cpp (bitmaps and raster operations).
class GdiCanvas {
  public:
    GdiCanvas(QPainter& painter, const QTransform& deviceToPicture, QSizeF pictureSize,
              QSizeF devicePixelsPerMm, PlayBudget& budget);
    ~GdiCanvas();
    GdiCanvas(const GdiCanvas&) = delete;
    GdiCanvas& operator=(const GdiCanvas&) = delete;

    DcState& State() { return state_; }
    const DcState& State() const { return state_; }
    PlayBudget& Budget() { return budget_; }

    // Device-context stack.
    void Save();
    void Restore(int which);  // negative: relative to the top; positive: absolute level

    // Coordinate spaces.
    void SetMapMode(int mode);
    void SetWindowOrg(QPointF p) { state_.windowOrg = p; }
    void SetWindowExt(QPointF e);
    void SetViewportOrg(QPointF p) { state_.viewportOrg = p; }
    void SetViewportExt(QPointF e);
    void SetWorldTransform(const QTransform& t);
    void ModifyWorldTransform(const QTransform& t, int mode);
    QTransform LogicalToPicture() const;
    QTransform DeviceToPicture() const { return deviceToPicture_; }

    // Objects.
    void SelectObject(const GdiObject& object);
    QColor ResolveColor(std::uint32_t colorRef) const;

    // Figures, in logical coordinates.
    void MoveTo(QPointF p);
    void LineTo(QPointF p);
    void Polyline(const QPolygonF& points);
    void PolylineTo(const QPolygonF& points);
    void PolyBezier(const QPolygonF& points, bool fromCurrent);
    void PolyPolygon(const std::vector<QPolygonF>& polygons);
    void PolyPolyline(const std::vector<QPolygonF>& polylines);
    void Rectangle(const QRectF& box);
    void RoundRect(const QRectF& box, QSizeF corner);
    void Ellipse(const QRectF& box);
    enum class ArcKind { kArc, kArcTo, kChord, kPie };
    void Arc(ArcKind kind, const QRectF& box, QPointF start, QPointF end);
    void AngleArc(QPointF center, double radius, double startDeg, double sweepDeg);
    void SetPixel(QPointF p, const QColor& color);
    void FillRegion(const QPainterPath& logicalRegion, const GdiBrush& brush);
    void FrameRegion(const QPainterPath& logicalRegion, const GdiBrush& brush, QSizeF size);
    void FillDeviceRect(const QRectF& logicalRect, std::uint32_t rop);
    void GradientRect(const QRectF& logicalRect, const QColor& from, const QColor& to,
                      bool vertical);
    // A triangle shaded between the colours of its three corners.
    void GradientTriangle(const QPolygonF& logicalTriangle, const std::array<QColor, 3>& colours);

    // Path bracket.
    void BeginPath();
    void EndPath() { pathOpen_ = false; }
    void AbortPath();
    void CloseFigure();
    void DrawPath(Paint paint);
    void SelectClipPath(int mode);
    void WidenPath();

    // Clipping.
    void IntersectClipRect(const QRectF& logicalRect);
    void ExcludeClipRect(const QRectF& logicalRect);
    void OffsetClip(QPointF logicalOffset);
    void SelectClipRegion(const std::optional<QPainterPath>& pictureRegion, int mode);

    // Text: `dx` holds the advance of each UTF-16 unit in logical units (may be empty).
    struct TextRun {
        QPointF reference;
        QString text;
        std::vector<double> dx;
        std::uint32_t options = 0;
        std::optional<QRectF> rect;
        // Drawn in the advanced graphics mode: the letters follow the whole transform, flips
        // included, and turn by the font's orientation; otherwise they stay upright on the device.
        bool advanced = false;
    };
    void TextOut(const TextRun& run);

    // A bitmap drawn into a logical rectangle; `source` is in the image's pixels. A negative
    // extent of either rectangle mirrors the image along that axis; both cancel out. `opacity`
    // scales every pixel's coverage (alpha blending's constant alpha).
    void DrawBitmap(const QRectF& logicalDest, const QImage& image, const QRectF& source,
                    std::uint32_t rop, double opacity = 1.0);

  private:
    void Draw(const QPainterPath& logicalPath, Paint paint);
    void DrawPicturePath(const QPainterPath& picturePath, Paint paint);
    QPen PenFor(const QTransform& t) const;
    QBrush BrushFor(const GdiBrush& brush) const;
    void ApplyClip();
    bool Charge(const QRectF& pictureBounds, std::int64_t points);
    // Where a figure with these bounds is cut (FigureCut.h), in picture pixels; none when it
    // stays near enough to what this paint reaches to be drawn whole.
    std::optional<QRectF> CutRect(const QRectF& pictureBounds, double penPicturePixels) const;
    QRectF Outside() const;
    QPainterPath ArcPath(ArcKind kind, const QRectF& box, QPointF start, QPointF end) const;
    // A logical font resolved at one pixel size, with its metrics, kept for the whole playback:
    // resolving a font (family lookup, cell-height and width fitting) costs far more than the
    // text it draws, and metafiles draw many runs in few fonts.
    struct ResolvedFont {
        QFont font;
        QFontMetricsF metrics;
    };
    const ResolvedFont& ResolveFont(double pixelHeight, double pixelWidth);
    struct TextFrame;
    TextFrame FrameFor(const TextRun& run, QPointF reference) const;
    QFont BaseFont(double pixelSize) const;
    void SetClip(std::optional<QPainterPath> clip);
    // Makes the path's open figure end at the current position, starting a new figure there
    // when it does not; the lines and curves that follow continue it.
    void ContinueFigure(const QTransform& t);
    // Continues the open figure with a piece that starts at the current position.
    void ContinueFigureWith(const QPainterPath& logicalFromCurrent);

    QPainter& painter_;
    QTransform base_;  // the painter's transform on entry, moved to the picture's origin
    QTransform deviceToPicture_;
    QSizeF pictureSize_;
    QTransform toDevice_;  // picture pixels to the device's pixels
    QRectF reachable_;     // the device pixels this paint can reach; drawing is charged for them
    QSizeF pixelsPerMm_;
    PlayBudget& budget_;
    DcState state_;
    std::vector<DcState> saved_;
    bool hadClip_ = false;
    QPainterPath outerClip_;
    bool clipDirty_ = true;
    bool pathOpen_ = false;
    QPainterPath path_;  // picture pixels
    // Whether the next line or curve of the path starts a figure of its own: after a move, a
    // closed figure, or a figure that ends elsewhere than the current position.
    bool newFigure_ = true;
    QHash<QString, ResolvedFont> fonts_;
};

// Fonts on this machine for a metafile's face name, and text in a symbol font as Unicode.
QString MapFontFamily(const QString& face, int pitchAndFamily);
QString SymbolToUnicode(const QString& text);
QString DecodeAnsiText(std::span<const std::uint8_t> bytes, int charset);

}  // namespace kestrovan::metafile
