// The JPEG reader: the header parse at load, then the full decode of the first paint.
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
    return 0;
}
