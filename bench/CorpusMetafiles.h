#pragma once

// The shared corpus's metafiles, for the benches that draw every one of them.

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace bench {

// The shared corpus beside the project, from the program's place in <project>/<build>/bench.
inline std::filesystem::path DefaultCorpus() {
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." /
           ".." / ".." / "shared" / "corpus";
}

// Every file below <corpus>/emf/<under> and <corpus>/wmf/<under> (the whole of emf/ and wmf/
// when `under` is empty), sorted by path.
inline std::vector<std::filesystem::path> CorpusMetafiles(const std::filesystem::path& corpus,
                                                          const char* under) {
    std::vector<std::filesystem::path> files;
    for (const char* format : {"emf", "wmf"}) {
        const std::filesystem::path folder = corpus / format / under;
        if (!std::filesystem::is_directory(folder)) {
            continue;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace bench
