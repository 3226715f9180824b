// The ICO reader: the directory and its DIB or PNG images.
#include "fuzz/FuzzSupport.h"
#include "ui/bitmap/IconReader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kestrovan::fuzz::StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrovan;
    fuzz::DrawOrCheckMessage(ReadIconPicture(fuzz::AsBytes(data, size)));
    return 0;
}
