#pragma once

// A sound server of the test's own, on a private socket, with one silent output (a null sink
// named "rec") whose monitor is recorded: PulseAudio, or PipeWire with WirePlumber and
// pipewire-pulse on a private runtime folder and session bus, as Debian's desktop runs it. It
// works without a sound card and as root. While it lives, PULSE_SERVER points this process at it.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::test {

class SoundServer {
  public:
    enum class Kind { PulseAudio, PipeWire };

    // Whether the server and its tools are installed; `missing` names what is not.
    static bool Available(Kind kind, std::string* missing);
    static const char* Name(Kind kind);  // "PulseAudio" or "PipeWire"
    // A server of `kind`, or without one of the first kind installed, started. None when it is
    // not installed (`missing` then names what is not); one that did not start is given all
    // the same, not Running(), for its Log().
    static std::unique_ptr<SoundServer> StartInstalled(std::optional<Kind> kind,
                                                       std::string* missing);

    explicit SoundServer(Kind kind);  // starts it and the recording; Running() says whether
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool Running() const { return running_; }
    // Ends the server at once, as a crash would, and the recording with it.
    void Kill();
    // Starts the server again on the same socket, and the recording; whether both run.
    bool Restart();
    // Stops the server's processes (SIGSTOP) and lets them go on again (SIGCONT): a server
    // that hangs.
    void Freeze();
    void Thaw();
    QString Log() const;  // what the server said, for a failure's message

    // The properties of the streams playing to the server, one map per stream, as pactl lists
    // them, and its number at the server under "index".
    std::vector<std::map<std::string, std::string>> Streams() const;
    // Ends a stream that Streams() listed, as a user's `pacmd kill-sink-input` does, and as a
    // server does with a stream it cannot serve: the stream fails while the connection stays.
    // Whether the server did.
    bool EndStream(const std::map<std::string, std::string>& stream) const;
    // What the null sink has played since the server first started (across restarts), mono
    // samples at 44.1 kHz.
    std::vector<std::int16_t> Recorded();

  private:
    bool Start();
    bool StartPipeWire();
    bool Answers() const;
    QString Pactl(const QStringList& arguments, bool* ok = nullptr) const;
    QProcessEnvironment ServerEnvironment() const;

    Kind kind_;
    QTemporaryDir folder_;
    QString server_;  // what PULSE_SERVER says
    std::vector<std::unique_ptr<QProcess>> processes_;
    QProcess recorder_;
    // The recording goes to a file, so the recorder never waits on the test: a test that is
    // busy (or a loaded machine) cannot make it fall behind or drop what the sink played.
    QString recording_;
    QFile recorded_file_;
    QByteArray recorded_;
    QByteArray bus_;  // the PipeWire session's bus address
    qint64 busPid_ = 0;
    QByteArray oldServer_;
    bool running_ = false;
};

// The property `name` of a stream as Streams() lists it; "(none)" when it has none.
std::string StreamProperty(const std::map<std::string, std::string>& stream,
                           const std::string& name);

}  // namespace kestrovan::test
