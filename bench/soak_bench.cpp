// Soak run of the real main window (offscreen by default): the automatic cycle at 50 ms with the
// sound on, and a picture opened through the open-photo button every few seconds from a rotating
// set of good and damaged files. Prints the resident memory at the start, after the first minute
// and at the end, the number of phases and loads, and every error message that was not the
// expected one of a damaged file.
//
//   soak_bench [--minutes N]   (default 10; from the folder that holds sound.mp3)
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Unit1.h"
#include "ui/common/Errors.h"
#include "ui/library/PictureLibrary.h"
#include "ui/picture/OpenPicture.h"

namespace {

using kestrovan::TForm1;

constexpr int kPhaseMilliseconds = 50;
constexpr int kLoadEveryMilliseconds = 3000;
constexpr long kAllowedGrowthKiB = 2048;

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct SoakFile {
    QString path;
    bool loads;  // false: opening it must fail with its format's message
};

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage Pattern(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size / 2), Qt::yellow);
    painter.drawEllipse(QRect(QPoint(0, 0), size));
    return image;
}

// A little-endian 32-bit value, as the metafile headers store them.
QByteArray Le32(std::uint32_t value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
    return bytes;
}

// The rotating set: pictures of each kind, and files each reader must refuse.
std::vector<SoakFile> WriteSoakFiles(const QDir& folder) {
    const QByteArray jpeg = Encoded(Pattern({320, 240}), "JPG");
    const QByteArray bmp = Encoded(Pattern({200, 150}), "BMP");
    const QByteArray emfHeaderOnly = Le32(1) + Le32(88) + QByteArray(32, '\0') + " EMF" +
                                     Le32(0x10000) + Le32(1 << 20) + QByteArray(44, '\0');
    const std::vector<std::pair<QString, std::pair<QByteArray, bool>>> files = {
        {"photo.jpg", {jpeg, true}},
        {"photo.bmp", {bmp, true}},
        {"cut.jpg", {jpeg.left(2), false}},
        {"garbage.jpeg", {QByteArray(4096, 'x'), false}},
        {"cut.bmp", {bmp.left(30), false}},
        {"garbage.ico", {QByteArray("\0\0\1\0\x40\0", 6) + QByteArray(8, '\x7f'), false}},
        {"lying.emf", {emfHeaderOnly, false}},
        {"garbage.wmf", {QByteArray(512, '\x55'), false}},
        {"photo.png", {Encoded(Pattern({16, 16}), "PNG"), false}},
    };
    std::vector<SoakFile> soak;
    for (const auto& [name, content] : files) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content.first) != content.first.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            std::exit(2);
        }
        soak.push_back({file.fileName(), content.second});
    }
    soak.push_back({folder.filePath(QStringLiteral("missing.jpg")), false});
    return soak;
}

// The open-photo dialog, answering with the next file of the set each time.
class RotatingDialog final : public kestrovan::PictureDialog {
  public:
    explicit RotatingDialog(std::vector<SoakFile> files) : files_(std::move(files)) {}
    std::optional<QString> Execute(kestrovan::PictureChoice&) override {
        current_ = &files_[next_];
        next_ = (next_ + 1) % files_.size();
        return current_->path;
    }
    const SoakFile* Current() const { return current_; }

  private:
    std::vector<SoakFile> files_;
    std::size_t next_ = 0;
    const SoakFile* current_ = nullptr;
};

// Counts the picture element's shows and hides: each is the end of a phase.
class PhaseCounter : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            ++phases;
        }
        return QObject::eventFilter(watched, event);
    }
    long phases = 0;
};

struct Tally {
    long loads = 0;
    long failedLoads = 0;
    long expectedMessages = 0;
    std::vector<QString> unexpected;
};

int MinutesOption(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--minutes") == 0) {
            return std::max(1, std::atoi(argv[i + 1]));
        }
    }
    return 10;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    const int minutes = MinutesOption(argc, argv);
    if (!QFile::exists(QStringLiteral("sound.mp3"))) {
        std::fprintf(stderr, "run from the folder that holds sound.mp3\n");
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QTemporaryDir folder;
    if (!folder.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 2;
    }

    auto dialog = std::make_unique<RotatingDialog>(WriteSoakFiles(QDir(folder.path())));
    RotatingDialog& rotating = *dialog;
    Tally tally;
    // A message is expected only while the file last opened is one that must fail.
    kestrovan::SetErrorSink([&](const QString& message) {
        const SoakFile* file = rotating.Current();
        if (file != nullptr && !file->loads) {
            ++tally.expectedMessages;
        } else {
            tally.unexpected.push_back(message);
        }
    });

    kestrovan::PictureLibrary pictures;
    auto form = std::make_unique<TForm1>(pictures);
    form->show();
    form->activateWindow();
    QApplication::processEvents();
    form->SetPictureDialog(std::move(dialog));
    PhaseCounter counter;
    form->Image1->installEventFilter(&counter);

    const long startKiB = ResidentKiB();
    form->BitBtn6->click();  // the sound on
    std::printf("sound button now reads \"%s\"\n", qPrintable(form->BitBtn6->text()));
    form->ScrollBar1->SetPosition(kPhaseMilliseconds);
    form->ScrollBar2->SetPosition(kPhaseMilliseconds);
    form->BitBtn3->click();  // the cycle on

    // Each open is judged once the library has answered it and the error box has had its turn.
    struct Pending {
        bool waiting = false;
        const kestrovan::Picture* before = nullptr;
        long messagesBefore = 0;
    } pending;
    const auto judge = [&] {
        if (!pending.waiting) {
            return;
        }
        pending.waiting = false;
        const bool failed = tally.expectedMessages > pending.messagesBefore;
        tally.failedLoads += failed ? 1 : 0;
        // A good file replaces the picture; a damaged one leaves the old picture in place.
        const bool replaced = form->Image1->CurrentPicture() != pending.before;
        if (replaced == failed) {
            tally.unexpected.push_back(
                QStringLiteral("%1 %2 the picture")
                    .arg(rotating.Current()->path, replaced ? "replaced" : "did not replace"));
        }
    };
    QObject::connect(&pictures, &kestrovan::PictureLibrary::PictureReady,
                     [&] { QTimer::singleShot(20, judge); });
    QObject::connect(&pictures, &kestrovan::PictureLibrary::PictureFailed,
                     [&] { QTimer::singleShot(20, judge); });
    QTimer loads;
    QObject::connect(&loads, &QTimer::timeout, [&] {
        judge();  // an open still unanswered after a whole period is judged as it stands
        pending = {true, form->Image1->CurrentPicture(), tally.expectedMessages};
        form->BitBtn2->click();
        ++tally.loads;
    });
    loads.start(kLoadEveryMilliseconds);

    long firstMinuteKiB = 0;
    QTimer::singleShot(60 * 1000, [&] { firstMinuteKiB = ResidentKiB(); });
    QTimer::singleShot(minutes * 60 * 1000, [] { QCoreApplication::quit(); });
    QApplication::exec();
    loads.stop();
    form->BitBtn4->click();
    const long endKiB = ResidentKiB();

    std::printf("minutes: %d, phases: %ld, loads: %ld (%ld failed as they must)\n", minutes,
                counter.phases, tally.loads, tally.failedLoads);
    std::printf("resident memory: start %ld KiB, after 1 min %ld KiB, end %ld KiB\n", startKiB,
                firstMinuteKiB, endKiB);
    const long growth = endKiB - firstMinuteKiB;
    std::printf("growth after the first minute: %ld KiB (target at most %ld KiB): %s\n", growth,
                kAllowedGrowthKiB, growth <= kAllowedGrowthKiB ? "met" : "MISSED");
    std::printf("expected load messages: %ld, other messages: %zu\n", tally.expectedMessages,
                tally.unexpected.size());
    for (const QString& message : tally.unexpected) {
        std::printf("  unexpected: %s\n", qPrintable(message));
    }
    form->Image1->removeEventFilter(&counter);
    return tally.unexpected.empty() ? 0 : 1;
}
