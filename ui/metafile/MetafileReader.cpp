#include "ui/metafile/MetafileReader.h"

#include <vector>

#include "ui/common/PictureMessages.h"
#include "ui/metafile/EmfFile.h"
#include "ui/metafile/EmfPlayer.h"
#include "ui/metafile/GdiCanvas.h"
#include "ui/metafile/WmfFile.h"
#include "ui/metafile/WmfPlayer.h"

namespace kestrovan {
namespace {

using metafile::MetafileFault;

// A metafile kept as its bytes and played onto the painter whenever it is drawn.
class MetafilePicture final : public Picture {
  public:
    enum class Kind { kEnhanced, kPlaceable };

    MetafilePicture(ByteSpan bytes, metafile::EmfHeader header, QSize size)
        : kind_(Kind::kEnhanced), bytes_(bytes.begin(), bytes.end()), emf_(header), size_(size) {}
    MetafilePicture(ByteSpan bytes, metafile::WmfHeader header, QSize size)
        : kind_(Kind::kPlaceable), bytes_(bytes.begin(), bytes.end()), wmf_(header), size_(size) {}

    QSize Size() const override { return size_; }

    std::optional<QString> Draw(QPainter& painter, QPoint origin) override {
        DrawAnywhere(painter, origin, nullptr);
        return std::nullopt;
    }

    bool DrawsAnywhere() const override { return true; }

    // Plays every record, or those before `stop` was set; reads only the bytes and headers,
    // which never change once made.
    void DrawAnywhere(QPainter& painter, QPoint origin, const DrawStop* stop) const override {
        painter.save();
        painter.translate(origin);
        metafile::PlayBudget budget;
        budget.stop = stop;
        if (kind_ == Kind::kEnhanced) {
            metafile::GdiCanvas canvas(painter, metafile::EmfDeviceToPicture(emf_, size_),
                                       QSizeF(size_), metafile::EmfDevicePixelsPerMm(emf_), budget);
            metafile::PlayEmf(bytes_, emf_, canvas);
        } else {
            metafile::GdiCanvas canvas(painter, metafile::WmfBoundsToPicture(wmf_, size_),
                                       QSizeF(size_), QSizeF(96.0 / 25.4, 96.0 / 25.4), budget);
            metafile::PlayWmf(bytes_, wmf_, canvas);
        }
        painter.restore();
    }

  private:
    const Kind kind_;
    const std::vector<std::uint8_t> bytes_;
    const metafile::EmfHeader emf_{};
    const metafile::WmfHeader wmf_{};
    const QSize size_;
};

PictureResult FailFor(MetafileFault fault) {
    return PictureResult::Fail(fault == MetafileFault::kTruncated ? messages::kStreamReadError
                                                                  : messages::kMetafileNotValid);
}

}  // namespace

PictureResult ReadMetafilePicture(ByteSpan bytes) {
    if (metafile::LooksLikeEmf(bytes)) {
        const metafile::EmfParse parse = metafile::ParseEmf(bytes);
        if (parse.fault != MetafileFault::kNone) {
            return FailFor(parse.fault);
        }
        const QSize size = metafile::EmfNaturalSize(parse.header);
        return PictureResult::Ok(
            std::make_unique<MetafilePicture>(bytes.first(parse.header.bytes), parse.header, size));
    }
    const metafile::WmfParse parse = metafile::ParseWmf(bytes);
    if (parse.fault != MetafileFault::kNone) {
        return FailFor(parse.fault);
    }
    const QSize size = metafile::WmfNaturalSize(parse.header);
    return PictureResult::Ok(
        std::make_unique<MetafilePicture>(bytes.first(parse.header.end), parse.header, size));
}

}  // namespace kestrovan
