#pragma once
// What the kernel tells of this process and the machine, for the benches' figures.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace kestrovan::bench {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), or -1 when it is not there.
inline long StatusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(field));
        }
    }
    return -1;
}

// The load averages over 1, 5 and 15 minutes, as the kernel writes them: "0.52 0.85 1.39".
inline std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace kestrovan::bench
