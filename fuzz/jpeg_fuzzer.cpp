// The JPEG reader: the header parse at load, then the full decode of the first paint; and the
// same input decoded again as opening it inverted or fitted does, at a reduced scale.
#include <iterator>

#include "fuzz/FuzzSupport.h"
#include "ui/jpeg/JpegPicture.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kestrovan::fuzz::StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrovan;
    PictureResult result = ReadJpegPicture(fuzz::AsBytes(data, size));
    if (!result.ok()) {
        if (result.error.isEmpty()) {
            __builtin_trap();  // a failure the user would not be told about
        }
        return 0;
    }
    auto& picture = static_cast<JpegPicture&>(*result.picture);
    (void)picture.Decode();
    (void)picture.Decode();  // a second call must keep what the first made

    // The options follow from the input's length, so the seeds keep their meaning.
    static const QSize kRooms[] = {QSize(), QSize(1, 1), QSize(37, 23), QSize(156, 156)};
    PictureOptions options;
    options.invert = (size & 1) != 0;
    options.room = kRooms[(size >> 1) % std::size(kRooms)];
    PictureResult shown = ReadJpegPicture(fuzz::AsBytes(data, size));
    shown.picture->Adopt(options);
    auto& scaled = static_cast<JpegPicture&>(*shown.picture);
    (void)scaled.Decode();
    if (!scaled.Image().isNull() && scaled.Image().size() != scaled.Size()) {
        __builtin_trap();  // drawn at another size than the element takes
    }
    return 0;
}
