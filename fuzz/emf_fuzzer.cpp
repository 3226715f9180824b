// The metafile reader on enhanced metafiles: the record chain checked at load, then played.
#include "fuzz/FuzzSupport.h"
#include "ui/metafile/MetafileReader.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kestrovan::fuzz::StartOffscreenApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kestrovan;
    fuzz::DrawOrCheckMessage(ReadMetafilePicture(fuzz::AsBytes(data, size)));
    return 0;
}
