#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "tests/support/TestSupport.h"
#include "ui/common/Picture.h"

namespace kestrovan::test {

using Reader = std::function<PictureResult(ByteSpan)>;

inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Draws a picture onto a canvas of its size; returns what the first paint reported.
inline std::optional<QString> PaintOnce(Picture& picture, QImage* canvas = nullptr) {
    QImage image(picture.Size().boundedTo(QSize(4096, 4096)), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    std::optional<QString> failure;
    {
        QPainter painter(&image);
        failure = picture.Draw(painter, QPoint(0, 0));
    }
    if (canvas != nullptr) {
        *canvas = image;
    }
    return failure;
}

// Every file of a corpus format folder against what its class demands: "good" files load and
// paint without a message; "bad" files fail with one of the format's messages; the others may do
// either (a message, if any, must be one of the format's); nothing may crash.
inline void SweepCorpusFormat(const std::string& format, const Reader& read,
                              const QStringList& formatMessages, bool paintMayReport = false) {
    const std::filesystem::path folder = CorpusDir() / format;
    if (!std::filesystem::is_directory(folder)) {
        GTEST_SKIP() << MissingCorpus(folder);
    }
    int files = 0;
    for (const auto& classFolder : std::filesystem::directory_iterator(folder)) {
        const std::string kind = classFolder.path().filename().string();
        for (const auto& file : std::filesystem::directory_iterator(classFolder.path())) {
            SCOPED_TRACE(file.path().string());
            ++files;
            const std::vector<std::uint8_t> bytes = ReadFileBytes(file.path());
            PictureResult result = read(ByteSpan(bytes.data(), bytes.size()));
            std::optional<QString> paintFailure;
            if (result.ok()) {
                paintFailure = PaintOnce(*result.picture);
            }
            const QString message = result.ok() ? paintFailure.value_or(QString()) : result.error;
            if (!message.isEmpty()) {
                EXPECT_TRUE(std::any_of(formatMessages.begin(), formatMessages.end(),
                                        [&](const QString& m) { return message.startsWith(m); }))
                    << message.toStdString();
            }
            if (kind == "good") {
                EXPECT_TRUE(result.ok()) << result.error.toStdString();
                if (!paintMayReport) {
                    EXPECT_FALSE(paintFailure.has_value()) << paintFailure->toStdString();
                }
            } else if (kind == "bad") {
                EXPECT_FALSE(message.isEmpty()) << "a bad file was accepted";
            }
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace kestrovan::test
