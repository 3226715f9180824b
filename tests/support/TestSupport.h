#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <string>

namespace kestrovan::test {

// The project's source folder and the shared picture corpus beside it.
std::filesystem::path SourceDir();
std::filesystem::path CorpusDir();  // may not exist: sweeps skip then

// Says loudly in the test output that the running sweep of the picture corpus found no `folder`
// and did not run, so that a run without the corpus is not taken for one that swept it; returns
// the reason to skip with.
std::string MissingCorpus(const std::filesystem::path& folder);

// Error boxes shown while an instance lives are recorded here instead of blocking.
class ErrorRecorder {
  public:
    ErrorRecorder();
    ~ErrorRecorder();
    ErrorRecorder(const ErrorRecorder&) = delete;
    ErrorRecorder& operator=(const ErrorRecorder&) = delete;
    const QStringList& Messages() const { return messages_; }
    void Clear() { messages_.clear(); }

  private:
    QStringList messages_;
};

}  // namespace kestrovan::test
