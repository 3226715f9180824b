// Text: fonts resolved from the metafile's logical fonts, runs of text placed as GDI places them,
// and the character sets text comes in.
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

#include "ui/metafile/GdiCanvas.h"
#include "ui/metafile/GdiCanvasParts.h"

namespace kestrovan::metafile {
namespace {

constexpr double kDefaultFontPixels = 12.0;
constexpr double kMaxFontPixels = 4000.0;
constexpr int kMaxTextChars = 8192;

// Text alignment and output options.
constexpr std::uint32_t kTaUpdateCp = 1;
constexpr std::uint32_t kTaHorizontalMask = 6;
constexpr std::uint32_t kTaRight = 2;
constexpr std::uint32_t kTaCenter = 6;
constexpr std::uint32_t kTaVerticalMask = 24;
constexpr std::uint32_t kTaBottom = 8;
constexpr std::uint32_t kTaBaseline = 24;
constexpr std::uint32_t kEtoOpaque = 2;
constexpr std::uint32_t kEtoClipped = 4;

// Whether the machine has a font family of that name. Asking the font database goes through
// fontconfig's substitution rules each time and costs milliseconds, so answers are kept for the
// life of the process (any thread may paint a picture).
bool FamilyInstalled(const QString& family) {
    static QMutex mutex;
    static QHash<QString, bool> known;
    constexpr qsizetype kMaxKnownFamilies = 4096;
    const QMutexLocker lock(&mutex);
    if (const auto it = known.constFind(family); it != known.constEnd()) {
        return it.value();
    }
    if (known.size() >= kMaxKnownFamilies) {
        known.clear();
    }
    const bool installed = QFontDatabase::hasFamily(family);
    known.insert(family, installed);
    return installed;
}

// One glyph of a run: where it starts in the text, how many UTF-16 units it takes (two for a
// character outside the basic plane), and its advance in glyph units.
struct Glyph {
    qsizetype at = 0;
    qsizetype units = 1;
    double advance = 0;
};

// The run's glyphs with the record's advances (`dx`, one per UTF-16 unit, in logical units; the
// last one repeats if there are fewer) or, without them, the font's.
std::vector<Glyph> GlyphsOf(const QString& text, const std::vector<double>& dx,
                            double unitsPerLogical, const QFontMetricsF& metrics) {
    const auto dxAt = [&](qsizetype unit) {
        const auto last = static_cast<qsizetype>(dx.size()) - 1;
        return dx[static_cast<std::size_t>(std::min(unit, last))] * unitsPerLogical;
    };
    std::vector<Glyph> glyphs;
    glyphs.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size();) {
        Glyph glyph;
        glyph.at = i;
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        glyph.units = pair ? 2 : 1;
        if (!dx.empty()) {
            glyph.advance = pair ? dxAt(i) + dxAt(i + 1) : dxAt(i);
        } else {
            glyph.advance = pair ? metrics.horizontalAdvance(text.mid(i, 2))
                                 : metrics.horizontalAdvance(text[i]);
        }
        glyphs.push_back(glyph);
        i += glyph.units;
    }
    return glyphs;
}
}  // namespace

QFont GdiCanvas::BaseFont(double pixelSize) const {
    const GdiFont& f = state_.font;
    QFont font(MapFontFamily(f.face, f.pitchAndFamily));
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight == 0 ? 400 : f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    font.setKerning(false);
    return font;
}

const GdiCanvas::ResolvedFont& GdiCanvas::ResolveFont(double pixelHeight, double pixelWidth) {
    constexpr qsizetype kMaxCachedFonts = 256;
    const GdiFont& f = state_.font;
    const QString key = QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
                            .arg(f.face)
                            .arg(f.pitchAndFamily)
                            .arg(f.weight)
                            .arg(int(f.italic) | int(f.underline) << 1 | int(f.strikeOut) << 2)
                            .arg(f.height > 0 ? 1 : 0)
                            .arg(std::lround(pixelHeight * 16))
                            .arg(std::lround(pixelWidth * 16));
    if (const auto it = fonts_.constFind(key); it != fonts_.constEnd()) {
        return it.value();
    }
    if (fonts_.size() >= kMaxCachedFonts) {
        fonts_.clear();
    }
    QFont font = BaseFont(pixelHeight);
    if (f.height > 0) {
        // A positive height is the cell height: ascent plus descent, not the em.
        const QFontMetricsF cell(font);
        const double ratio = pixelHeight / std::max(cell.ascent() + cell.descent(), 1e-6);
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelHeight * ratio))));
    }
    if (pixelWidth > 0) {
        const QFontMetricsF natural(font);
        const double stretch = 100.0 * pixelWidth / std::max(natural.averageCharWidth(), 1e-6);
        font.setStretch(std::clamp(static_cast<int>(std::lround(stretch)), 1, 4000));
    }
    return fonts_.insert(key, ResolvedFont{font, QFontMetricsF(font)}).value();
}

// Where the glyphs of a run go. Glyph units are the pixels of the resolved font; `frame` maps
// them to picture pixels, its origin on the reference point and its x axis along the run.
struct GdiCanvas::TextFrame {
    QTransform frame;
    double unitsPerLogicalX = 1;  // glyph units per logical unit along the run
    double fontHeight = 0;        // glyph units
    double fontWidth = 0;
    double turn = 0;  // degrees each letter turns against the run (advanced mode only)
};

GdiCanvas::TextFrame GdiCanvas::FrameFor(const TextRun& run, QPointF reference) const {
    const QTransform t = LogicalToPicture();
    const GdiFont& f = state_.font;
    TextFrame out;
    const double logicalHeight = std::abs(f.height);
    if (run.advanced) {
        // The run is laid out in logical space, the escapement turning it counter-clockwise
        // there, and the whole transform (flips included) then applies to the letters.
        const QPointF scale = UnitScale(t);
        double height = f.height == 0 ? kDefaultFontPixels : logicalHeight * scale.y();
        height = std::min(height, kMaxFontPixels);
        const double perLogical = f.height == 0 ? scale.y() : height / logicalHeight;
        if (!(perLogical > 1e-12) || !std::isfinite(perLogical)) {
            out.frame = QTransform(0, 0, 0, 0, 0, 0);  // nothing to draw at this scale
            return out;
        }
        out.fontHeight = height;
        out.fontWidth = std::min(f.width * perLogical, kMaxFontPixels);
        out.unitsPerLogicalX = perLogical;
        // frame (glyph units) -> logical: scale, turn, move; then logical -> picture.
        out.frame = QTransform::fromScale(1 / perLogical, 1 / perLogical) *
                    QTransform().rotate(-f.escapement / 10.0) *
                    QTransform::fromTranslate(reference.x(), reference.y()) * t;
        out.turn = -(f.orientation - f.escapement) / 10.0;
        return out;
    }
    // The compatible mode keeps the letters upright on the device and scales only their size.
    // The escapement is an angle on the device; where the mapping flips one axis, the platform
    // turns it the other way, so that a run at 2700 under a y-up mapping reads from bottom to
    // top, as it does at 900 on the device.
    const QPointF scale = UnitScale(t);
    double height = f.height == 0 ? kDefaultFontPixels : logicalHeight * scale.y();
    out.fontHeight = std::min(height, kMaxFontPixels);
    out.fontWidth = std::min(f.width > 0 ? f.width * scale.x() : 0.0, kMaxFontPixels);
    out.unitsPerLogicalX = scale.x();
    const bool flipped = t.determinant() < 0;
    const int escapement = flipped ? -f.escapement : f.escapement;
    const QPointF origin = t.map(reference);
    QTransform frame;
    frame.rotate(-escapement / 10.0);
    out.frame = frame * QTransform::fromTranslate(origin.x(), origin.y());
    return out;
}

void GdiCanvas::TextOut(const TextRun& run) {
    if (pathOpen_ || run.text.isEmpty() || run.text.size() > kMaxTextChars) {
        return;
    }
    const QTransform t = LogicalToPicture();
    const bool updateCp = (state_.textAlign & kTaUpdateCp) != 0;
    const QPointF reference = updateCp ? state_.current : run.reference;
    const TextFrame place = FrameFor(run, reference);
    if (!place.frame.isInvertible()) {
        return;
    }
    const ResolvedFont& resolved = ResolveFont(place.fontHeight, place.fontWidth);
    const QFont& font = resolved.font;
    const QFontMetricsF& metrics = resolved.metrics;
    // Only the Symbol font has a known code page; other symbol fonts (Wingdings and the like)
    // have their own glyph sets, which the Symbol table would turn into wrong letters.
    const QString shown =
        state_.font.face.trimmed().compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0
            ? SymbolToUnicode(run.text)
            : run.text;

    // Each character's advance in glyph units: the record's own, or the font's. A character
    // outside the basic plane is one glyph made of two UTF-16 units, and the record's spacing
    // array holds a value for each unit: the glyph advances by their sum (a writer may put it all
    // on the first, or split it as it may between the bytes of a double-byte character).
    const bool turned = std::abs(place.turn) > 1e-9;
    const bool perCharacter = !run.dx.empty() || turned;
    std::vector<Glyph> glyphs;
    double advance = 0;
    if (perCharacter) {
        glyphs = GlyphsOf(shown, run.dx, place.unitsPerLogicalX, metrics);
        for (const Glyph& glyph : glyphs) {
            advance += glyph.advance;
        }
    } else {
        advance = metrics.horizontalAdvance(shown);
    }

    double x = 0;
    switch (state_.textAlign & kTaHorizontalMask) {
        case kTaRight:
            x = -advance;
            break;
        case kTaCenter:
            x = -advance / 2;
            break;
        default:
            break;
    }
    double baseline = metrics.ascent();
    switch (state_.textAlign & kTaVerticalMask) {
        case kTaBaseline:
            baseline = 0;
            break;
        case kTaBottom:
            baseline = -metrics.descent();
            break;
        default:
            break;
    }

    const QRectF box(std::min(x, x + advance), baseline - metrics.ascent(), std::abs(advance),
                     metrics.ascent() + metrics.descent());
    const double reach = std::max(box.height(), 1.0);
    if (!Charge(place.frame.mapRect(box.adjusted(-reach, -reach, reach, reach)), shown.size())) {
        return;
    }
    ApplyClip();
    if (run.rect && (run.options & kEtoOpaque) != 0) {
        painter_.setTransform(t * base_);
        painter_.fillRect(run.rect->normalized(), state_.bkColor);
    }
    painter_.save();
    if (run.rect && (run.options & kEtoClipped) != 0) {
        painter_.setTransform(t * base_);
        painter_.setClipRect(run.rect->normalized(), Qt::IntersectClip);
    }
    painter_.setTransform(place.frame * base_);
    if (state_.opaqueBackground) {
        painter_.fillRect(box, state_.bkColor);
    }
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setFont(font);
    painter_.setPen(state_.textColor);
    // The background box, when there is one, is filled above for the whole run; the painter's
    // own opaque mode (left by a dashed line or a hatch) would box every glyph again.
    painter_.setBackgroundMode(Qt::TransparentMode);
    if (perCharacter) {
        double at = x;
        for (const Glyph& glyph : glyphs) {
            const QString text = shown.mid(glyph.at, glyph.units);
            if (turned) {
                painter_.setTransform(QTransform().rotate(place.turn) *
                                      QTransform::fromTranslate(at, baseline) * place.frame *
                                      base_);
                painter_.drawText(QPointF(0, 0), text);
            } else {
                painter_.drawText(QPointF(at, baseline), text);
            }
            at += glyph.advance;
        }
    } else {
        painter_.drawText(QPointF(x, baseline), shown);
    }
    painter_.restore();
    clipDirty_ = true;
    if (updateCp) {
        // The current position moves along the run by its advance.
        bool invertible = false;
        const QTransform toLogical = t.inverted(&invertible);
        if (invertible) {
            state_.current = toLogical.map(place.frame.map(QPointF(advance, 0)));
        }
    }
}
QString MapFontFamily(const QString& face, int pitchAndFamily) {
    static const QHash<QString, QString> kKnown = {
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("helvetica"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("microsoft sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("tahoma"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("verdana"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("calibri"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("segoe ui"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("times"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("ms serif"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("cambria"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("georgia"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("symbol"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("courier"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("consolas"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("lucida console"), QStringLiteral("Liberation Mono")},
    };
    const QString key = face.trimmed().toLower();
    if (const auto it = kKnown.find(key); it != kKnown.end()) {
        return it.value();
    }
    if (!key.isEmpty() && FamilyInstalled(face.trimmed())) {
        return face.trimmed();
    }
    constexpr int kFixedPitch = 1;
    constexpr int kFamilyMask = 0xF0;
    constexpr int kFamilyRoman = 0x10;
    constexpr int kFamilyModern = 0x30;
    if ((pitchAndFamily & 3) == kFixedPitch || (pitchAndFamily & kFamilyMask) == kFamilyModern) {
        return QStringLiteral("Liberation Mono");
    }
    if ((pitchAndFamily & kFamilyMask) == kFamilyRoman) {
        return QStringLiteral("Liberation Serif");
    }
    return QStringLiteral("Liberation Sans");
}

QString SymbolToUnicode(const QString& text) {
    // The Symbol font's code page from 0x20 to 0xFF: Greek letters, mathematical signs, arrows
    // and the pieces of tall brackets. Codes it leaves empty stay as they are.
    static constexpr char16_t kSymbolPage[] =
        u" !∀#∃%&∋()∗+,−./0123456789:;<=>?"
        u"≅ΑΒΧΔΕΦΓΗΙϑΚΛΜΝΟΠΘΡΣΤΥςΩΞΨΖ[∴]⊥_"
        u"‾αβχδεφγηιϕκλμνοπθρστυϖωξψζ{|}∼\u007F"
        u"\u0080\u0081\u0082\u0083\u0084\u0085\u0086\u0087\u0088\u0089\u008A\u008B\u008C\u008D"
        u"\u008E\u008F"
        u"\u0090\u0091\u0092\u0093\u0094\u0095\u0096\u0097\u0098\u0099\u009A\u009B\u009C\u009D"
        u"\u009E\u009F"
        u"€ϒ′≤⁄∞ƒ♣♦♥♠↔←↑→↓°±″≥×∝∂•÷≠≡≈…⏐⎯↵"
        u"ℵℑℜ℘⊗⊕∅∩∪⊃⊇⊄⊂⊆∈∉∠∇®©™∏√⋅¬∧∨⇔⇐⇑⇒⇓"
        u"◊〈®©™∑⎛⎜⎝⎡⎢⎣⎧⎨⎩⎪\u00F0〉∫⌠⎮⌡⎞⎟⎠⎤⎥⎦⎫⎬⎭\u00FF";
    static_assert(std::size(kSymbolPage) == 0x100 - 0x20 + 1);
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        int code = c.unicode();
        if (code >= 0xF000 && code <= 0xF0FF) {
            code -= 0xF000;  // the private-use range symbol fonts are reached through
        }
        if (code >= 0x20 && code <= 0xFF) {
            out.append(QChar(kSymbolPage[code - 0x20]));
        } else {
            out.append(QChar(static_cast<char16_t>(code)));
        }
    }
    return out;
}

QString DecodeAnsiText(std::span<const std::uint8_t> bytes, int charset) {
    const char* codec = "windows-1252";
    switch (charset) {
        case 128:
            codec = "Shift_JIS";
            break;
        case 129:
            codec = "EUC-KR";
            break;
        case 134:
            codec = "GBK";
            break;
        case 136:
            codec = "Big5";
            break;
        case 161:
            codec = "windows-1253";
            break;
        case 162:
            codec = "windows-1254";
            break;
        case 177:
            codec = "windows-1255";
            break;
        case 178:
            codec = "windows-1256";
            break;
        case 186:
            codec = "windows-1257";
            break;
        case 204:
            codec = "windows-1251";
            break;
        case 238:
            codec = "windows-1250";
            break;
        default:
            break;
    }
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qsizetype>(bytes.size()));
    if (charset == 2) {
        return QString::fromLatin1(raw);
    }
    QStringDecoder decoder(codec);
    if (!decoder.isValid()) {
        return QString::fromLatin1(raw);
    }
    QString text = decoder.decode(raw);
    if (decoder.hasError()) {
        return QString::fromLatin1(raw);
    }
    return text;
}

}  // namespace kestrovan::metafile
