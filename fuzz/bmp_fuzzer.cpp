// The BMP reader, its file header and every DIB header kind.
#include "fuzz/FuzzSupport.h"
#include "ui/bitmap/BitmapReader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kestrovan::fuzz::StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrovan;
    fuzz::DrawOrCheckMessage(ReadBitmapPicture(fuzz::AsBytes(data, size)));
    return 0;
}
