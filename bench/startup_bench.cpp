// Start-up time: from process start to the first complete paint of the main window, beside a
// bare Qt window of the same size started the same way, with and without one label. Prints
// medians and their ratios. The program starts through RunProgram, the path main() takes (the
// language, the command line, Qt's settings folder, the style and the icon included).
//
// Beside them, the same controls as the program's window in plain Qt (bench/WindowReplica.h:
// each control's kind, place, text and font, taken from the program's own window): the floor of
// what that window costs the toolkit to make and paint, with nothing of the program behind it.
//
// The sound goes wherever the environment says: run it once as it is and once with PULSE_SERVER
// naming no server to see what the machine's sound server costs.
//
// Given a photo, every child starts with it remembered for the start (a settings folder of the
// bench's own), and the bench also prints when the photo shows in place of the built-in picture.
// Beside each wall-clock figure it prints the window thread's own CPU time up to that moment,
// which a loaded machine disturbs far less. With --steps it prints the same two figures for
// every step of the program's start, medians over the runs.
//
//   startup_bench [runs] [photo] [--steps]   (run from the folder that holds sound.mp3, e.g.
//                                             build/app)
//
// The children it times are in bench/StartupChildren.cpp.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/StartupChildren.h"
#include "bench/WindowWork.h"
#include "ui/common/Errors.h"
#include "ui/sound/MediaPlayer.h"

namespace {

using kestrovan::bench::Child;
using kestrovan::bench::kFirstPaint;
using kestrovan::bench::kPhotoShown;
using kestrovan::bench::MonotonicNanoseconds;
using kestrovan::bench::RunChild;

struct Moments {
    double wallMs = -1;  // from spawning the child
    double cpuMs = -1;   // the window thread's CPU time
};

// What one child printed, step by step in the order it printed them.
using Steps = std::vector<std::pair<std::string, Moments>>;

const Moments* Find(const Steps& steps, const char* name) {
    for (const auto& [step, moments] : steps) {
        if (step == name) {
            return &moments;
        }
    }
    return nullptr;
}

// From spawning a child to each of its steps: its first complete paint, and its photo's (when
// it has one).
Steps MeasureOnce(const char* self, const char* mode, const QString& config,
                  const QString& argument = {}) {
    QProcess child;
    if (!config.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        child.setProcessEnvironment(environment);
    }
    const std::int64_t start = MonotonicNanoseconds();
    QStringList arguments{QString::fromLatin1(mode)};
    if (!argument.isEmpty()) {
        arguments << argument;
    }
    child.start(QString::fromLocal8Bit(self), arguments);
    child.waitForFinished(30000);
    Steps steps;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.split(' ');
        if (fields.size() >= 3) {
            steps.emplace_back(fields.mid(2).join(' ').toStdString(),
                               Moments{static_cast<double>(fields[0].toLongLong() - start) / 1e6,
                                       static_cast<double>(fields[1].toLongLong()) / 1e6});
        }
    }
    return steps;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Minimum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The figures of one step over all runs that reached it.
struct StepFigures {
    std::vector<double> wall;
    std::vector<double> cpu;
};

StepFigures Collect(const std::vector<Steps>& runs, const std::string& name) {
    StepFigures figures;
    for (const Steps& steps : runs) {
        if (const Moments* moments = Find(steps, name.c_str())) {
            figures.wall.push_back(moments->wallMs);
            figures.cpu.push_back(moments->cpuMs);
        }
    }
    return figures;
}

// Each step's median moment and what it took since the step before, in wall and CPU time.
void PrintSteps(const char* title, const std::vector<Steps>& runs) {
    std::printf("%s, by step (medians over %zu runs; ms)\n", title, runs.size());
    std::printf("  %-22s %8s %8s %8s %8s\n", "step done", "wall", "+wall", "cpu", "+cpu");
    if (runs.empty()) {
        return;
    }
    double lastWall = 0;
    double lastCpu = 0;
    for (const auto& [name, unused] : runs.front()) {
        const StepFigures figures = Collect(runs, name);
        const double wall = Median(figures.wall);
        const double cpu = Median(figures.cpu);
        std::printf("  %-22s %8.1f %8.1f %8.1f %8.1f\n", name.c_str(), wall, wall - lastWall, cpu,
                    cpu - lastCpu);
        lastWall = wall;
        lastCpu = cpu;
    }
}

// Milliseconds the main window's thread waits for its player to open "sound.mp3", its share of
// the start-up: the open begun, the window's own work (bench/WindowWork.h), the open finished,
// as the window does it; the work itself is not counted. Measured in this process, apart from the
// window; -1 when the file does not open.
double MeasureSoundOpen() {
    kestrovan::TMediaPlayer player;
    QElapsedTimer clock;
    clock.start();
    player.BeginOpen(QStringLiteral("sound.mp3"));
    const qint64 begin = clock.nsecsElapsed();
    kestrovan::bench::WorkForCpu(kestrovan::bench::kWindowWorkCpu);
    clock.restart();
    try {
        player.FinishOpen();
    } catch (const kestrovan::EError&) {
        return -1;
    }
    return static_cast<double>(begin + clock.nsecsElapsed()) / 1e6;
}

// A settings folder that remembers `photo` for the start.
bool RememberPhoto(const QTemporaryDir& config, const QString& photo) {
    QDir().mkpath(config.filePath(QStringLiteral("kestrovan")));
    QFile settings(config.filePath(QStringLiteral("kestrovan/kestrovan.conf")));
    if (!config.isValid() || !settings.open(QIODevice::WriteOnly)) {
        return false;
    }
    settings.write(
        QStringLiteral("[StartUp]\nfit=false\ninvert=false\npicture=%1\n").arg(photo).toUtf8());
    return true;
}

struct Options {
    int runs = 15;
    QString photo;
    bool steps = false;
};

Options ReadOptions(int argc, char** argv) {
    Options options;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--steps") == 0) {
            options.steps = true;
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (!positional.empty()) {
        options.runs = std::max(3, std::atoi(positional[0]));
    }
    if (positional.size() >= 2) {
        options.photo = QFileInfo(QString::fromLocal8Bit(positional[1])).absoluteFilePath();
    }
    return options;
}

std::vector<double> Wall(const std::vector<Steps>& runs, const char* step) {
    return Collect(runs, step).wall;
}

void PrintFigures(const Options& options, const std::vector<Steps>& program,
                  const std::vector<Steps>& bare, const std::vector<Steps>& bareText,
                  const std::vector<double>& soundOpen) {
    const StepFigures paint = Collect(program, kFirstPaint);
    const double programMs = Median(paint.wall);
    const double bareMs = Median(Wall(bare, kFirstPaint));
    const double bareTextMs = Median(Wall(bareText, kFirstPaint));
    std::printf("platform: %s\n", qgetenv("QT_QPA_PLATFORM").isEmpty()
                                      ? "default"
                                      : qgetenv("QT_QPA_PLATFORM").constData());
    std::printf("runs: %d\n", options.runs);
    std::printf("kestrovan first paint: median %.1f ms (min %.1f)\n", programMs,
                Minimum(paint.wall));
    std::printf("  its window thread's CPU time by then: median %.1f ms\n", Median(paint.cpu));
    if (!options.photo.isEmpty()) {
        const StepFigures photo = Collect(program, kPhotoShown);
        std::printf("remembered photo %s\n", qPrintable(options.photo));
        std::printf(
            "  shown: median %.1f ms (min %.1f) in %zu of %zu runs; window thread's CPU "
            "median %.1f ms\n",
            Median(photo.wall), Minimum(photo.wall), photo.wall.size(), program.size(),
            Median(photo.cpu));
        std::printf("  ratio to the same runs' first paint: %.2f x (target <= 1.60)\n",
                    Median(photo.wall) / programMs);
    }
    std::printf("bare window first paint: median %.1f ms (min %.1f)\n", bareMs,
                Minimum(Wall(bare, kFirstPaint)));
    std::printf("bare window with one label: median %.1f ms (min %.1f)\n", bareTextMs,
                Minimum(Wall(bareText, kFirstPaint)));
    std::printf(
        "opening sound.mp3 in the player, as the window does it (begun, %.1f ms of CPU-bound "
        "work, finished): the waits, median %.1f ms (max %.1f)\n",
        kestrovan::bench::kWindowWorkCpu * 1000, Median(soundOpen),
        *std::max_element(soundOpen.begin(), soundOpen.end()));
    std::printf("ratio to the bare window: %.2f x\n", programMs / bareMs);
    std::printf("ratio to the bare window with one label: %.2f x (target <= 1.15)\n",
                programMs / bareTextMs);
    if (options.steps) {
        PrintSteps("kestrovan", program);
        PrintSteps("bare window with one label", bareText);
    }
}

// Writes the description of the program's window into `folder`; its path, or empty when the
// window could not be described.
QString DescribeProgramWindowTo(const char* self, const QTemporaryDir& folder) {
    QProcess child;
    child.start(QString::fromLocal8Bit(self), {QStringLiteral("--describe")});
    child.waitForFinished(30000);
    const QByteArray output = child.readAllStandardOutput();
    const qsizetype start = output.indexOf('\n') + 1;  // after the child's "main" moment
    QFile description(folder.filePath(QStringLiteral("window.txt")));
    if (child.exitCode() != 0 || start <= 0 || !description.open(QIODevice::WriteOnly)) {
        return {};
    }
    description.write(output.mid(start));
    return description.fileName();
}

// The program's first paint beside the same controls in plain Qt: how far the program is from
// what painting its window costs the toolkit alone.
void PrintSameControls(const Options& options, const std::vector<Steps>& program,
                       const std::vector<Steps>& sameControls) {
    const std::vector<double> wall = Wall(sameControls, kFirstPaint);
    if (wall.empty()) {
        std::printf("the same controls in plain Qt: could not be made\n");
        return;
    }
    std::printf(
        "the same controls in plain Qt: median %.1f ms (min %.1f), window thread's CPU "
        "median %.1f ms\n",
        Median(wall), Minimum(wall), Median(Collect(sameControls, kFirstPaint).cpu));
    std::printf("ratio to the same controls in plain Qt: %.2f x\n",
                Median(Wall(program, kFirstPaint)) / Median(wall));
    if (options.steps) {
        PrintSteps("the same controls in plain Qt", sameControls);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::pair<const char*, Child> children[] = {
        {"--program", Child::kProgram}, {"--program-photo", Child::kProgramWithPhoto},
        {"--bare", Child::kBare},       {"--bare-text", Child::kBareWithText},
        {"--replica", Child::kReplica}, {"--describe", Child::kDescribe},
    };
    for (const auto& [mode, kind] : children) {
        if (argc >= 2 && std::strcmp(argv[1], mode) == 0) {
            return RunChild(argc, argv, kind);
        }
    }
    QCoreApplication application(argc, argv);
    const Options options = ReadOptions(argc, argv);
    QTemporaryDir config;
    if (!options.photo.isEmpty() && !RememberPhoto(config, options.photo)) {
        std::fprintf(stderr, "cannot write the settings\n");
        return 1;
    }
    const char* programMode = options.photo.isEmpty() ? "--program" : "--program-photo";
    std::vector<Steps> program;
    std::vector<Steps> bare;
    std::vector<Steps> bareText;
    std::vector<double> soundOpen;
    std::vector<Steps> sameControls;
    const QString description = DescribeProgramWindowTo(argv[0], config);
    for (int i = 0; i < options.runs; ++i) {  // alternate, so drift hits all alike
        program.push_back(
            MeasureOnce(argv[0], programMode, options.photo.isEmpty() ? QString() : config.path()));
        bare.push_back(MeasureOnce(argv[0], "--bare", {}));
        bareText.push_back(MeasureOnce(argv[0], "--bare-text", {}));
        soundOpen.push_back(MeasureSoundOpen());
        if (!description.isEmpty()) {
            sameControls.push_back(MeasureOnce(argv[0], "--replica", {}, description));
        }
    }
    PrintFigures(options, program, bare, bareText, soundOpen);
    PrintSameControls(options, program, sameControls);
    return 0;
}
