#pragma once

// A PulseAudio server of the test's own, on a private socket, with one silent output (a null
// sink named "rec") whose monitor is recorded. It works without a sound card and as root. While
// it lives, SDL in this process plays to it.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kestrovan::test {

class SoundServer {
  public:
    // Whether the server and its tools are installed.
    static bool Available();

    SoundServer();  // starts it and the recording; Running() says whether that worked
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool Running() const { return running_; }
    // Ends the server at once, as a crash would, and the recording with it.
    void Kill();
    // Starts the server again on the same socket, and the recording; whether both run.
    bool Restart();
    QString Log() const;  // what the server said, for a failure's message

    // The properties of the streams playing to the server, one map per stream.
    std::vector<std::map<std::string, std::string>> Streams() const;
    // What the null sink has played since the server started, mono samples at 44.1 kHz.
    std::vector<std::int16_t> Recorded();

  private:
    bool Start();
    QString Pactl(const QStringList& arguments, bool* ok = nullptr) const;

    QTemporaryDir folder_;
    QString socket_;
    QProcess server_;
    QProcess recorder_;
    QByteArray recorded_;
    QByteArray oldServer_;
    QByteArray oldDriver_;
    bool running_ = false;
};

}  // namespace kestrovan::test
