// The extension dispatch: the first byte of the input picks the extension the rest is read as.
#include <QString>

#include <array>

#include "fuzz/FuzzSupport.h"
#include "ui/library/PictureLoader.h"

namespace {

// What a file name may end in: every supported extension, one the program does not read, none.
const std::array<const char*, 8> kExtensions = {"jpg", "jpeg", "bmp", "ico",
                                                "emf", "wmf",  "png", ""};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kestrovan::fuzz::StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrovan;
    if (size == 0) {
        return 0;
    }
    const QString extension = QString::fromLatin1(kExtensions[data[0] % kExtensions.size()]);
    fuzz::DrawOrCheckMessage(ReadPictureBytes(extension, fuzz::AsBytes(data + 1, size - 1)));
    return 0;
}
