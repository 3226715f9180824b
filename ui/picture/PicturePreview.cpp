#include "ui/picture/PicturePreview.h"

#include <QPixmap>

#include "ui/library/PictureLibrary.h"

namespace kestrovan {
namespace {

constexpr int kFrame = 2;  // the box's frame on each side

}  // namespace

PicturePreview::PicturePreview(QWidget* parent, PictureLibrary& pictures)
    : QLabel(parent), pictures_(pictures) {
    setObjectName(QStringLiteral("picturePreview"));
    setFixedSize(kSide, kSide);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::StyledPanel);
    QObject::connect(&pictures_, &PictureLibrary::PreviewReady, this,
                     [this](quint64 preview, const QImage& image) {
                         if (preview == waiting_) {
                             waiting_ = 0;
                             setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
                         }
                     });
}

void PicturePreview::ShowFile(const QString& path) {
    path_ = path;
    Request();
}

void PicturePreview::SetInverted(bool invert) {
    if (invert != invert_) {
        invert_ = invert;
        Request();
    }
}

void PicturePreview::Request() {
    setPixmap(QPixmap());
    waiting_ = pictures_.Preview(path_, invert_, kSide - 2 * kFrame, devicePixelRatioF());
}

}  // namespace kestrovan
