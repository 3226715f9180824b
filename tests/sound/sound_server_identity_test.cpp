// How the program's stream introduces itself to a real sound server of the test's own
// (PulseAudio, and PipeWire as Debian's desktop runs it), as the desktop's sound settings show
// it: the program's name and icon, the file that plays, music; and what the user sets in the
// environment for the streams.
#include "tests/sound/SoundServerTest.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace kestrovan::test {
namespace {

// The icon name the desktop entry gives the program.
std::string DesktopEntryIcon() {
    QFile entry(QString::fromStdString(
        (SourceDir() / "packaging" / "example.kestrovan.Kestrovan.desktop.in").string()));
    if (!entry.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QRegularExpression icon(QStringLiteral("^Icon=(.*)$"),
                                  QRegularExpression::MultilineOption);
    return icon.match(QString::fromUtf8(entry.readAll())).captured(1).trimmed().toStdString();
}

// The environment's entries that speak to the sound server's client library.
std::vector<std::string> PulsePropertiesInTheEnvironment() {
    std::vector<std::string> found;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("PULSE_PROP", 0) == 0) {
            found.emplace_back(*entry);
        }
    }
    return found;
}

// The desktop's sound settings show the program's stream under its own name and icon, with the
// file that plays; the server's policies see music. None of it went through the environment,
// which programs started from this one would inherit.
TEST_P(SoundServerTest, StreamIntroducesItselfAsTheProgramPlayingTheFile) {
    player_.Open(SurfSound());
    PlayUntilHeard(0.1);
    const std::map<std::string, std::string> stream = TheStream("no");
    ASSERT_FALSE(stream.empty()) << "not one stream at the server";
    EXPECT_EQ(StreamProperty(stream, "application.name"), "Kestrovan");
    ASSERT_FALSE(DesktopEntryIcon().empty());
    EXPECT_EQ(StreamProperty(stream, "application.icon_name"), DesktopEntryIcon());
    EXPECT_EQ(StreamProperty(stream, "media.name"), "sound.mp3");
    EXPECT_EQ(StreamProperty(stream, "media.role"), "music");
    EXPECT_EQ(PulsePropertiesInTheEnvironment(), std::vector<std::string>{});
    SwitchOff();
}

// What the user says about the program's streams in the environment is honoured as the client
// library defines it: PULSE_PROP_OVERRIDE_* wins over the program's choice, PULSE_PROP_* adds
// what the program leaves unsaid.
TEST_P(SoundServerTest, UsersOwnStreamPropertiesAreHonoured) {
    const std::pair<const char*, const char*> own[] = {
        {"PULSE_PROP_OVERRIDE_media.role", "game"},
        {"PULSE_PROP_OVERRIDE_application.icon_name", "my-icon"},
        {"PULSE_PROP_application.version", "7"},
    };
    for (const auto& [name, value] : own) {
        qputenv(name, value);
    }
    player_.Open(SurfSound());
    player_.Play();
    const std::map<std::string, std::string> stream = TheStream("no");
    SwitchOff();
    for (const auto& [name, value] : own) {
        qunsetenv(name);
    }
    ASSERT_FALSE(stream.empty()) << "not one stream at the server";
    EXPECT_EQ(StreamProperty(stream, "media.role"), "game");
    EXPECT_EQ(StreamProperty(stream, "application.icon_name"), "my-icon");
    EXPECT_EQ(StreamProperty(stream, "application.version"), "7");
    EXPECT_EQ(StreamProperty(stream, "application.name"), "Kestrovan");
}

KESTROVAN_ON_EVERY_SOUND_SERVER();

}  // namespace
}  // namespace kestrovan::test
