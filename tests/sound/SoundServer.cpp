#include "tests/sound/SoundServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace kestrovan::test {

namespace {

// Long enough for a loaded machine to start a server; a free one needs a fraction of a second.
constexpr int kStartPatienceMs = 30000;

std::vector<const char*> Tools(SoundServer::Kind kind) {
    if (kind == SoundServer::Kind::PulseAudio) {
        return {"pulseaudio", "pactl", "parec"};
    }
    return {"pipewire", "wireplumber", "pipewire-pulse", "dbus-launch", "pactl", "parec"};
}

// A client library that asserts aborts the whole test program, rarely and only under load; the
// stack it dies with goes to the test's output so that the next sighting says where it was.
void PrintStackAndAbort(int) {
    void* frames[64];
    const int count = backtrace(frames, 64);
    static const char kHeader[] =
        "\n--- the test aborted; its stack (addr2line resolves +offsets):\n";
    (void)!write(STDERR_FILENO, kHeader, sizeof kHeader - 1);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
}

void ShowTheStackOnAbort() {
    static std::once_flag once;
    std::call_once(once, [] {
        void* warmUp[1];
        backtrace(warmUp, 1);  // loads the unwinder now, not inside the handler
        signal(SIGABRT, PrintStackAndAbort);
    });
}

}  // namespace

bool SoundServer::Available(Kind kind, std::string* missing) {
    for (const char* tool : Tools(kind)) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            *missing = tool;
            return false;
        }
    }
    return true;
}

const char* SoundServer::Name(Kind kind) {
    return kind == Kind::PulseAudio ? "PulseAudio" : "PipeWire";
}

std::unique_ptr<SoundServer> SoundServer::StartInstalled(std::optional<Kind> kind,
                                                         std::string* missing) {
    for (const Kind each : {Kind::PulseAudio, Kind::PipeWire}) {
        if ((!kind || *kind == each) && Available(each, missing)) {
            return std::make_unique<SoundServer>(each);
        }
    }
    return nullptr;
}

SoundServer::SoundServer(Kind kind)
    : kind_(kind), folder_(QStringLiteral("/tmp/kestrovan-sound-test-XXXXXX")) {
    ShowTheStackOnAbort();
    oldServer_ = qgetenv("PULSE_SERVER");
    if (!folder_.isValid()) {
        return;
    }
    recording_ = folder_.filePath(QStringLiteral("recorded.raw"));
    server_ = kind == Kind::PulseAudio
                  ? QStringLiteral("unix:") + folder_.filePath(QStringLiteral("socket"))
                  : QStringLiteral("unix:") + folder_.filePath(QStringLiteral("native"));
    qputenv("PULSE_SERVER", QFile::encodeName(server_));
    if (kind == Kind::PipeWire) {
        // The session's own bus, as a desktop session has one.
        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder_.path());
        launch.setProcessEnvironment(environment);
        launch.start(QStringLiteral("dbus-launch"), {});
        launch.waitForFinished(kStartPatienceMs);
        for (const QByteArray& line : launch.readAllStandardOutput().split('\n')) {
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS=")) {
                bus_ = line.mid(static_cast<qsizetype>(std::strlen("DBUS_SESSION_BUS_ADDRESS=")));
            } else if (line.startsWith("DBUS_SESSION_BUS_PID=")) {
                busPid_ = line.mid(static_cast<qsizetype>(std::strlen("DBUS_SESSION_BUS_PID=")))
                              .toLongLong();
            }
        }
    }
    running_ = Start();
}

QProcessEnvironment SoundServer::ServerEnvironment() const {
    // Everything the server keeps goes into the test's folder, never into the user's home.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH"}) {
        environment.insert(QString::fromLatin1(name), folder_.path());
    }
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       folder_.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder_.filePath(QStringLiteral("state")));
    if (!bus_.isEmpty()) {
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(bus_));
    }
    environment.remove(QStringLiteral("PULSE_SERVER"));
    return environment;
}

bool SoundServer::Start() {
    const auto start = [&](const QString& program, const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(ServerEnvironment());
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(program, arguments);
        processes_.push_back(std::move(process));
    };
    if (kind_ == Kind::PulseAudio) {
        start(QStringLiteral("pulseaudio"),
              {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
               QStringLiteral("--exit-idle-time=-1"),
               QStringLiteral("--load=module-null-sink sink_name=rec"),
               QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") +
                   server_.mid(5)});
    } else {
        // The recorded sink is made by the server itself as it starts, so it is there before any
        // client can connect: a player reconnecting at once never lands on a sink-less server.
        const QString drop = folder_.filePath(QStringLiteral("config/pipewire/pipewire.conf.d"));
        QDir().mkpath(drop);
        QFile sink(drop + QStringLiteral("/rec.conf"));
        if (!sink.open(QIODevice::WriteOnly) ||
            sink.write("context.objects = [ { factory = adapter args = {\n"
                       "    factory.name = support.null-audio-sink node.name = rec\n"
                       "    media.class = Audio/Sink audio.position = [ MONO ]\n"
                       "    monitor.channel-volumes = true } } ]\n") < 0) {
            return false;
        }
        sink.close();
        // No Bluetooth in a test's session: WirePlumber's Bluetooth monitor asks logind about
        // the seat and ends where no logind runs (a container, a chroot).
        const QString bluetooth =
            folder_.filePath(QStringLiteral("config/wireplumber/bluetooth.lua.d"));
        QDir().mkpath(bluetooth);
        QFile noBluetooth(bluetooth + QStringLiteral("/51-no-bluetooth.lua"));
        if (!noBluetooth.open(QIODevice::WriteOnly) ||
            noBluetooth.write("bluez_monitor.enabled = false\n") < 0) {
            return false;
        }
        noBluetooth.close();
        start(QStringLiteral("pipewire"), {});
        const QDeadlineTimer deadline(kStartPatienceMs);
        while (!QFile::exists(folder_.filePath(QStringLiteral("pipewire-0"))) &&
               !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        start(QStringLiteral("wireplumber"), {});
        start(QStringLiteral("pipewire-pulse"), {});
    }

    const QDeadlineTimer deadline(kStartPatienceMs);
    bool answers = false;
    while (!answers && !deadline.hasExpired() &&
           processes_.back()->state() != QProcess::NotRunning) {
        answers = Answers();
        if (!answers) {
            QThread::msleep(50);
        }
    }
    if (!answers) {
        return false;
    }
    if (kind_ == Kind::PipeWire) {
        // The session manager may still be taking in the sink when the socket first answers.
        bool chosen = false;
        while (!chosen && !deadline.hasExpired()) {
            Pactl({QStringLiteral("set-default-sink"), QStringLiteral("rec")}, &chosen);
            if (!chosen) {
                QThread::msleep(50);
            }
        }
        if (!chosen) {
            return false;
        }
    }
    // The recording asks for a short latency, so the sink mixes in small blocks, as it would
    // for a sound card.
    recorder_.setStandardOutputFile(recording_, QIODevice::Append);
    recorder_.start(QStringLiteral("parec"),
                    {QStringLiteral("-d"), QStringLiteral("rec.monitor"), QStringLiteral("--raw"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=44100"),
                     QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=10")});
    return recorder_.waitForStarted(kStartPatienceMs);
}

bool SoundServer::Answers() const {
    bool ok = false;
    Pactl({QStringLiteral("info")}, &ok);
    return ok;
}

void SoundServer::Kill() {
    Thaw();  // a frozen process does not die of SIGKILL until it runs again
    for (auto& process : processes_) {
        process->kill();
        process->waitForFinished(kStartPatienceMs);
    }
    recorder_.waitForFinished(kStartPatienceMs);
    // A sample cut in half ends the old recording: the next one starts on a whole sample.
    QFile file(recording_);
    if (file.open(QIODevice::Append) && file.size() % 2 != 0) {
        file.write("", 1);
    }
    processes_.clear();
    // A killed PipeWire leaves its socket behind; the next start must wait for a new one.
    for (const char* left : {"pipewire-0", "pipewire-0.lock"}) {
        QFile::remove(folder_.filePath(QString::fromLatin1(left)));
    }
    running_ = false;
}

bool SoundServer::Restart() {
    running_ = Start();
    return running_;
}

void SoundServer::Freeze() {
    for (auto& process : processes_) {
        kill(static_cast<pid_t>(process->processId()), SIGSTOP);
    }
}

void SoundServer::Thaw() {
    for (auto& process : processes_) {
        kill(static_cast<pid_t>(process->processId()), SIGCONT);
    }
}

SoundServer::~SoundServer() {
    Thaw();
    recorder_.terminate();
    recorder_.waitForFinished(5000);
    for (auto& process : processes_) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    if (busPid_ > 0) {
        kill(static_cast<pid_t>(busPid_), SIGTERM);
    }
    if (oldServer_.isEmpty()) {
        qunsetenv("PULSE_SERVER");
    } else {
        qputenv("PULSE_SERVER", oldServer_);
    }
}

QString SoundServer::Log() const {
    QString log;
    for (const auto& process : processes_) {
        log += QString::fromLocal8Bit(process->readAll());
    }
    return log;
}

QString SoundServer::Pactl(const QStringList& arguments, bool* ok) const {
    QProcess pactl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), server_);
    pactl.setProcessEnvironment(environment);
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
        const QString heading = QStringLiteral("Sink Input #");
        if (text.startsWith(heading)) {
            streams.emplace_back();
            streams.back()["index"] = text.mid(heading.size()).toStdString();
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

bool SoundServer::EndStream(const std::map<std::string, std::string>& stream) const {
    QProcess ender;
    ender.start(QStringLiteral(KESTROVAN_END_SOUND_STREAM),
                {server_, QString::fromStdString(StreamProperty(stream, "index"))});
    return ender.waitForFinished(kStartPatienceMs) && ender.exitStatus() == QProcess::NormalExit &&
           ender.exitCode() == 0;
}

std::string StreamProperty(const std::map<std::string, std::string>& stream,
                           const std::string& name) {
    const auto found = stream.find(name);
    return found == stream.end() ? std::string("(none)") : found->second;
}

std::vector<std::int16_t> SoundServer::Recorded() {
    if (!recorded_file_.isOpen()) {
        recorded_file_.setFileName(recording_);
        recorded_file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    recorded_ += recorded_file_.readAll();
    std::vector<std::int16_t> samples(static_cast<std::size_t>(recorded_.size()) / 2);
    if (!samples.empty()) {
        std::memcpy(samples.data(), recorded_.constData(), samples.size() * 2);
    }
    return samples;
}

}  // namespace kestrovan::test
