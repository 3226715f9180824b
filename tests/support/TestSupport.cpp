/*
 * Gives the tests their folders, a loud notice for a sweep that has no corpus, and a recorder that
 * takes over the error sink while it lives.
 */
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

#include "ui/common/Errors.h"

namespace kestrovan::test {

std::filesystem::path SourceDir() {
    return KESTROVAN_SOURCE_DIR;
}
std::filesystem::path CorpusDir() {
    return KESTROVAN_CORPUS_DIR;
}

std::string MissingCorpus(const std::filesystem::path& folder) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // No test is current when this is called outside a running one, hence the general wording.
    const std::string sweep = test == nullptr
                                  ? std::string("a corpus sweep")
                                  : std::string(test->test_suite_name()) + "." + test->name();
    const std::string reason =
        "NO PICTURE CORPUS at " + folder.string() + ": " + sweep + " did NOT run";
    // The 8 covers "*** " and " ***", so a 60-byte reason gets 68 stars.
    const std::string rule(reason.size() + 8, '*');
    std::cerr << '\n' << rule << "\n*** " << reason << " ***\n" << rule << "\n\n" << std::flush;
    return reason;
}

ErrorRecorder::ErrorRecorder() {
    // The sink holds this object's address, so the destructor must clear it.
    SetErrorSink([this](const QString& message) { messages_.append(message); });
}

ErrorRecorder::~ErrorRecorder() {
    SetErrorSink(nullptr);
}

}  // namespace kestrovan::test
