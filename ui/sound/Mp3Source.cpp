#include "ui/sound/Mp3Source.h"

#include "ui/sound/Mp3Decoder.h"

namespace kestrovan {

namespace {

// The decoder as the output reads it.
class Mp3Source : public PcmSource {
  public:
    explicit Mp3Source(std::unique_ptr<Mp3Decoder> decoder) : decoder_(std::move(decoder)) {}
    int Rate() const override { return decoder_->Rate(); }
    int Channels() const override { return decoder_->Channels(); }
    LengthFinder FindLength() override;
    void TakeLength(const Length& length) override {
        if (length.frames >= 0) {
            decoder_->TakeLength(length.frames, length.gapless);
        }
    }
    std::size_t Read(std::int16_t* out, std::size_t frames) override {
        return decoder_->Read(out, frames);
    }
    bool Rewind() override { return decoder_->Rewind(); }
    QString Failure() const override {
        return decoder_->Failed() ? QStringLiteral("the file could no longer be decoded")
                                  : QString();
    }

  private:
    std::unique_ptr<Mp3Decoder> decoder_;
};

// The finder reads the file through on a twin of the decoder, made here, where the decoder is
// read: the file it counts is the one that plays, even if its name now leads elsewhere.
PcmSource::LengthFinder Mp3Source::FindLength() {
    std::shared_ptr<Mp3Decoder> twin = decoder_->Twin();
    return [twin](const std::atomic<bool>& stop) -> Length {
        if (twin == nullptr) {
            return {-1, true, QStringLiteral("the file could not be read a second time")};
        }
        twin->StopWhen(&stop);
        const QString error = twin->MeasureLength();
        twin->StopWhen(nullptr);
        if (!error.isEmpty()) {
            return {-1, true, error};
        }
        return {twin->LengthFrames(), twin->Gapless(), QString()};
    };
}

}  // namespace

SoundOutput::SourceOpener OpenMp3(const QString& fileName) {
    return [fileName]() -> PcmSource::Opened {
        Mp3Decoder::Opened opened = Mp3Decoder::Open(fileName, Mp3Decoder::Length::Later);
        if (opened.decoder == nullptr) {
            return {nullptr, opened.error};
        }
        return {std::make_unique<Mp3Source>(std::move(opened.decoder)), QString()};
    };
}

}  // namespace kestrovan
