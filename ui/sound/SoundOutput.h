#pragma once

#include "ui/sound/PcmSource.h"
#include "ui/sound/StreamIdentity.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kestrovan {

// Plays one PCM source on a thread of its own, the only thread that reads the source or speaks
// to the machine's sound: the desktop's sound server through libpulse when one answers, else
// ALSA's default device, else a silent stand-in that consumes the sound in real time. The
// window's thread only posts what it wants (play from a frame, or hold silent at a frame) and
// reads back where the sound has got; it never waits on the server, except for the short,
// bounded waits of WaitUntilCarriedOut. It waits only for the thread's verdict on the source's
// open (WaitUntilOpened), which the thread gives before it meets any server.
//
// While it is held silent the output costs nothing: on a server the stream stays connected,
// corked, with the start of what plays next already queued in it, so playing is heard as soon
// as the server uncorks it; on ALSA the device is let go, so another program (or a sound
// server started later) can take it. Nothing wakes the thread until the window asks for
// something.
//
// While it plays and the server goes away (a crash, a restart) the sound goes on through ALSA
// or the stand-in, and the server is tried again every second; once it answers, the sound goes
// on on it where it has got, faded in, so a loop stays in step with whoever restarts it. A pass
// that has played out is never started again but by a request. A server that stops answering
// (frozen) is waited for only on the output's thread.
//
// Where the sound stands is read from the sink's clock: the server's timing (what it still holds
// of what was handed to it), ALSA's delay, or the stand-in's own real-time count; a pass has
// ended once its last frame has been played.
class SoundOutput {
  public:
    // Where the sound goes at the moment.
    enum class Sink { None, Server, Device, Silent };

    using SourceOpener = std::function<PcmSource::Opened()>;

    // When the output settles once its source is open: finds the source's length (which may read
    // all of it) and makes its stream on the server. At once, or when Settle or the first request
    // asks: a window that is still making itself keeps both cores for its first paint.
    enum class Settling { AtOnce, WhenAsked };

    // Starts the output's thread and has it open the source, and returns at once, without
    // waiting for the thread to be scheduled: the output, or null with the reason in `error`
    // when no thread could be made. Whether the source opened is told by WaitUntilOpened; until
    // then requests are kept, to be carried out once the source is open, and Rate is not yet the
    // source's. The source's length is found afterwards on the output's thread, since that may
    // read all of it. The output introduces itself to a sound server under `identity`.
    static std::unique_ptr<SoundOutput> Begin(SourceOpener open, StreamIdentity identity,
                                              QString* error, Settling settling = Settling::AtOnce);
    // Begin, then WaitUntilOpened: the output once its source is open, or null with the
    // source's message in `error`.
    static std::unique_ptr<SoundOutput> Start(SourceOpener open, StreamIdentity identity,
                                              QString* error);
    // How long closing waits for the output's thread to let everything go.
    static constexpr std::chrono::milliseconds kCloseBound{1000};

    ~SoundOutput();  // stops the sound and the thread, waiting at most kCloseBound
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    // Waits until the output's thread has opened the source or given up on it: empty once it
    // is open, else the source's message (never empty). At once when that is known already.
    // An output whose source did not open plays nothing; it is only good for letting go.
    QString WaitUntilOpened() const;

    // Lets an output begun with Settling::WhenAsked settle now; harmless after that.
    void Settle();

    int Rate() const;
    // None until the output's thread has found the length.
    std::optional<std::int64_t> LengthFrames() const;

    // Plays from the given frame to the end; the window returns at once.
    void PlayFrom(std::int64_t frame);
    // Silences the sound at once and makes ready to play from the given frame.
    void HoldAt(std::int64_t frame);
    // Queues the next pass, from the start, right behind the one that plays: no flush, no gap,
    // and no end said between them. Meant for once WholePassHanded; a pass that has played out
    // meanwhile simply starts over.
    void FollowWithNextPass();
    // Whether all that is left of the pass that plays is in the sink's hands (the sound's end
    // included), so what remains is only the sink's queue.
    bool WholePassHanded() const;
    // Waits until the output has carried out the last request (a server has acknowledged it),
    // at most `bound`; whether it has.
    bool WaitUntilCarriedOut(std::chrono::milliseconds bound) const;

    // The frame being heard now, by the sink's last report: while playing it moves on in real
    // time from there, never past what has been handed to the sink.
    std::int64_t PositionFrames() const;
    // Whether the sound asked for last has played to its end.
    bool Ended() const;
    Sink CurrentSink() const;

  private:
    friend class SoundOutputProbe;  // the tests' view inside (tests/sound/SoundOutputProbe.h)
    class Loop;
    explicit SoundOutput(std::unique_ptr<Loop> loop);
    std::unique_ptr<Loop> loop_;
};

}  // namespace kestrovan
