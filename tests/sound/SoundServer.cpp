#include "tests/sound/SoundServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <cstring>

namespace kestrovan::test {

namespace {

// Long enough for a loaded machine to start a server; a free one needs a fraction of a second.
constexpr int kStartPatienceMs = 30000;

}  // namespace

bool SoundServer::Available() {
    for (const char* tool : {"pulseaudio", "pactl", "parec"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            return false;
        }
    }
    return true;
}

SoundServer::SoundServer() : folder_(QStringLiteral("/tmp/pa-kestrovan-test-XXXXXX")) {
    oldServer_ = qgetenv("PULSE_SERVER");
    oldDriver_ = qgetenv("SDL_AUDIODRIVER");
    if (!folder_.isValid()) {
        return;
    }
    socket_ = folder_.filePath(QStringLiteral("socket"));
    // Everything the server keeps goes into the test's folder, never into the user's home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"}) {
        environment.insert(QString::fromLatin1(name), folder_.path());
    }
    environment.remove(QStringLiteral("PULSE_SERVER"));
    server_.setProcessEnvironment(environment);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket_));
    qputenv("SDL_AUDIODRIVER", "pulseaudio");
    running_ = Start();
}

bool SoundServer::Start() {
    server_.start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
         QStringLiteral("--exit-idle-time=-1"),
         QStringLiteral("--load=module-null-sink sink_name=rec"),
         QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket_});

    const QDeadlineTimer deadline(kStartPatienceMs);
    bool answers = false;
    while (!answers && !deadline.hasExpired() && server_.state() != QProcess::NotRunning) {
        Pactl({QStringLiteral("info")}, &answers);
        if (!answers) {
            QThread::msleep(50);
        }
    }
    if (!answers) {
        return false;
    }
    // The recording asks for a short latency, so the sink mixes in small blocks, as it would
    // for a sound card.
    recorder_.start(QStringLiteral("parec"),
                    {QStringLiteral("-d"), QStringLiteral("rec.monitor"), QStringLiteral("--raw"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                     QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    return recorder_.waitForStarted(kStartPatienceMs);
}

void SoundServer::Kill() {
    server_.kill();
    server_.waitForFinished(kStartPatienceMs);
    recorder_.waitForFinished(kStartPatienceMs);
    Recorded();  // keep what the recording had got
    running_ = false;
}

bool SoundServer::Restart() {
    running_ = Start();
    return running_;
}

SoundServer::~SoundServer() {
    for (QProcess* process : {&recorder_, &server_}) {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isEmpty()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    };
    restore("PULSE_SERVER", oldServer_);
    restore("SDL_AUDIODRIVER", oldDriver_);
}

QString SoundServer::Log() const {
    return QString::fromLocal8Bit(const_cast<QProcess&>(server_).readAll());
}

QString SoundServer::Pactl(const QStringList& arguments, bool* ok) const {
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    const bool finished = pactl.waitForFinished(kStartPatienceMs);
    if (ok != nullptr) {
        *ok = finished && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
    }
    return QString::fromUtf8(pactl.readAllStandardOutput());
}

std::vector<std::map<std::string, std::string>> SoundServer::Streams() const {
    // pactl lists each stream as "Sink Input #n" followed by indented lines, its properties
    // as `name = "value"`.
    std::vector<std::map<std::string, std::string>> streams;
    const QString list = Pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    for (const QString& line : list.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (text.startsWith(QStringLiteral("Sink Input #"))) {
            streams.emplace_back();
            continue;
        }
        if (streams.empty()) {
            continue;
        }
        const qsizetype equals = text.indexOf(QStringLiteral(" = \""));
        if (equals > 0 && text.endsWith(QLatin1Char('"'))) {
            streams.back()[text.left(equals).toStdString()] =
                text.mid(equals + 4, text.size() - equals - 5).toStdString();
            continue;
        }
        const qsizetype colon = text.indexOf(QStringLiteral(": "));
        if (colon > 0) {
            streams.back()[text.left(colon).toStdString()] = text.mid(colon + 2).toStdString();
        }
    }
    return streams;
}

std::vector<std::int16_t> SoundServer::Recorded() {
    recorder_.waitForReadyRead(0);
    recorded_ += recorder_.readAllStandardOutput();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(recorded_.size()) / 2);
    if (!samples.empty()) {
        std::memcpy(samples.data(), recorded_.constData(), samples.size() * 2);
    }
    return samples;
}

}  // namespace kestrovan::test
