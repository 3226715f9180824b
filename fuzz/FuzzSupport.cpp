#include "fuzz/FuzzSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace kestrovan::fuzz {
namespace {

// Big enough for every fixture to draw whole, small enough to keep each input quick.
constexpr int kMaxCanvasSide = 1024;

}  // namespace

void StartOffscreenApplication(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication* application = new QGuiApplication(*argc, *argv);
    (void)application;
}

ByteSpan AsBytes(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? ByteSpan() : ByteSpan(data, size);
}

void DrawOnCanvas(Picture& picture) {
    const QSize size = picture.Size();
    const int width = std::clamp(size.width(), 1, kMaxCanvasSide);
    const int height = std::clamp(size.height(), 1, kMaxCanvasSide);
    QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    (void)picture.Draw(painter, QPoint(0, 0));
    // A second paint must not redo a failed decode or touch released data.
    (void)picture.Draw(painter, QPoint(0, 0));
}

void DrawOrCheckMessage(const PictureResult& result) {
    if (result.ok()) {
        DrawOnCanvas(*result.picture);
    } else if (result.error.isEmpty()) {
        __builtin_trap();  // a failure the user would not be told about
    }
}

}  // namespace kestrovan::fuzz
