#include "tests/support/TestSupport.h"

#include "ui/common/Errors.h"

namespace kestrovan::test {

std::filesystem::path SourceDir() {
    return KESTROVAN_SOURCE_DIR;
}
std::filesystem::path CorpusDir() {
    return KESTROVAN_CORPUS_DIR;
}

ErrorRecorder::ErrorRecorder() {
    SetErrorSink([this](const QString& message) { messages_.append(message); });
}

ErrorRecorder::~ErrorRecorder() {
    SetErrorSink(nullptr);
}

}  // namespace kestrovan::test
