#include "ui/picture/PictureLoader.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ui/bitmap/BitmapReader.h"
#include "ui/bitmap/IconReader.h"
#include "ui/common/PictureMessages.h"
#include "ui/jpeg/JpegPicture.h"
#include "ui/metafile/MetafileReader.h"

namespace kestrovan {
namespace {

// No picture file the program reads comes near this; a larger one is refused before reading.
constexpr std::int64_t kMaxFileBytes = std::int64_t{1} << 30;
constexpr int kJpegErrorOutOfMemory = 54;  // libjpeg's JERR_OUT_OF_MEMORY

QString SystemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads the whole file; on failure `error` holds the program's message.
std::vector<std::uint8_t> ReadWholeFile(const QString& path, const PictureFormat& format,
                                        QString& error) {
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        error = messages::CannotOpenFile(fullPath, SystemReason(errno));
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        error = messages::CannotOpenFile(fullPath, SystemReason(EISDIR));
        return {};
    }
    if (info.st_size > kMaxFileBytes) {
        error = format.invalidMessage;
        return {};
    }
    // Read straight into the buffer; a file that grows meanwhile is read on in steps.
    constexpr std::size_t kStep = 64 * 1024;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1);
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (static_cast<std::int64_t>(bytes.size()) >= kMaxFileBytes) {
                error = format.invalidMessage;
                return {};
            }
            bytes.resize(bytes.size() + kStep);
        }
        const ssize_t count = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            error = messages::kStreamReadError;
            return {};
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return bytes;
}

// Readers of pictures decoded at once read the bytes where they are.
template <PictureResult (*Read)(ByteSpan)>
PictureResult ReadNow(std::vector<std::uint8_t>&& bytes) {
    return Read(ByteSpan(bytes.data(), bytes.size()));
}

PictureResult ReadJpegKeepingBytes(std::vector<std::uint8_t>&& bytes) {
    return JpegPicture::Read(std::move(bytes));
}

}  // namespace

const std::vector<PictureFormat>& PictureFormats() {
    static const std::vector<PictureFormat> formats{
        {QStringLiteral("jpg"), QStringLiteral("JPEG Image File"), ReadJpegKeepingBytes, true,
         messages::JpegError(kJpegErrorOutOfMemory)},
        {QStringLiteral("jpeg"), QStringLiteral("JPEG Image File"), ReadJpegKeepingBytes, true,
         messages::JpegError(kJpegErrorOutOfMemory)},
        {QStringLiteral("bmp"), QStringLiteral("Bitmaps"), ReadNow<ReadBitmapPicture>, false,
         messages::kBitmapNotValid},
        {QStringLiteral("ico"), QStringLiteral("Icons"), ReadNow<ReadIconPicture>, false,
         messages::kIconNotValid},
        {QStringLiteral("emf"), QStringLiteral("Enhanced Metafiles"), ReadNow<ReadMetafilePicture>,
         false, messages::kMetafileNotValid},
        {QStringLiteral("wmf"), QStringLiteral("Metafiles"), ReadNow<ReadMetafilePicture>, false,
         messages::kMetafileNotValid},
    };
    return formats;
}

const PictureFormat* FindPictureFormat(const QString& extension) {
    const QString known = extension.toLower();
    for (const PictureFormat& format : PictureFormats()) {
        if (format.extension == known) {
            return &format;
        }
    }
    return nullptr;
}

QString PictureExtension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

PictureResult ReadPictureBytes(const QString& extension, ByteSpan bytes) {
    const PictureFormat* format = FindPictureFormat(extension);
    if (format == nullptr) {
        return PictureResult::Fail(messages::UnknownExtension(extension));
    }
    return format->read(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

PictureFileBytes ReadPictureFile(const QString& path) {
    PictureFileBytes file;
    file.extension = PictureExtension(path);
    const PictureFormat* format = FindPictureFormat(file.extension);
    if (format == nullptr) {
        file.error = messages::UnknownExtension(file.extension);
        return file;
    }
    file.bytes = ReadWholeFile(path, *format, file.error);
    return file;
}

PictureResult DecodePictureFile(const QString& extension, std::vector<std::uint8_t>&& bytes,
                                const PictureOptions& options) {
    const PictureFormat* format = FindPictureFormat(extension);
    if (format == nullptr) {
        return PictureResult::Fail(messages::UnknownExtension(extension));
    }
    PictureResult result = format->read(std::move(bytes));
    result.picture = ApplyOptions(std::move(result.picture), options);
    return result;
}

PictureResult LoadPictureFile(const QString& path, const PictureOptions& options) {
    PictureFileBytes file = ReadPictureFile(path);
    if (!file.ok()) {
        return PictureResult::Fail(file.error);
    }
    return DecodePictureFile(file.extension, std::move(file.bytes), options);
}

}  // namespace kestrovan
