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
    std::int64_t LengthFrames() override {
        lengthError_ = decoder_->MeasureLength();
        return lengthError_.isEmpty() ? decoder_->LengthFrames() : -1;
    }
    std::size_t Read(std::int16_t* out, std::size_t frames) override {
        return decoder_->Read(out, frames);
    }
    bool Rewind() override { return decoder_->Rewind(); }
    QString Failure() const override {
        if (!lengthError_.isEmpty()) {
            return lengthError_;
        }
        return decoder_->Failed() ? QStringLiteral("the file could no longer be decoded")
                                  : QString();
    }

  private:
    std::unique_ptr<Mp3Decoder> decoder_;
    QString lengthError_;
};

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
