#pragma once

// The sound output's thread, inside: what SoundOutput runs on. Only SoundOutput (and the tests'
// probe into it) use this.
#include "ui/sound/DeviceSink.h"
#include "ui/sound/LengthScan.h"
#include "ui/sound/LoopTimer.h"
#include "ui/sound/ServerSink.h"
#include "ui/sound/SilentSink.h"
#include "ui/sound/SoundExchange.h"
#include "ui/sound/SoundFeeder.h"
#include "ui/sound/SoundOutput.h"

#include <pulse/thread-mainloop.h>

#include <memory>

namespace kestrovan {

// The thread's loop: it takes up the window's requests and sends the sound to the server when
// one answers, else to ALSA's device, else to the silent stand-in, trying the server again
// every second while the sound is on without it.
class SoundOutput::Loop {
  public:
    Loop(SourceOpener open, StreamIdentity identity, DeviceSink::DeviceOpener openDevice,
         Settling settling);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Window's thread: starts the thread, which opens the source first, and returns at once;
    // false with the reason when no thread could be made.
    bool Begin(QString* error);
    // Begin, then waits until the thread has opened the source; false with the source's
    // message when it has not.
    bool Start(QString* error);
    // Asks the thread to let everything go and end, and waits for that at most `bound`;
    // whether it has.
    bool Quit(std::chrono::milliseconds bound);
    SoundExchange& Exchange() { return exchange_; }

  private:
    friend class SoundOutputProbe;  // reads the server's sink
    static void Woken(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self);
    void TakeRequests();
    void OpenSource();
    void Settle();
    void LengthFound(const PcmSource::Length& length);
    void PlayFrom(std::int64_t frame);
    void HoldAt(std::int64_t frame);
    bool FollowWithNextPass();
    void ServerReady();
    void ServerLost(bool wasHeard);
    void PlayWithoutServer(std::int64_t frame);
    void TryServerAgain();
    void PlayedOut();
    void Finish();

    // Shared with the window's thread.
    SoundExchange exchange_;

    // Set before the thread starts.
    SourceOpener open_;
    StreamIdentity identity_;
    DeviceSink::DeviceOpener openDevice_;
    Settling settling_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    pa_io_event* wakeEvent_ = nullptr;
    bool running_ = false;

    // The output's thread only.
    SoundExchange::Request request_;
    bool openTried_ = false;
    bool settled_ = false;        // the length is found and the server met
    bool withoutServer_ = false;  // on, but the server is away: ALSA or the stand-in plays
    std::unique_ptr<SoundFeeder> feeder_;
    std::unique_ptr<ServerSink> server_;
    std::unique_ptr<DeviceSink> device_;
    std::unique_ptr<SilentSink> silent_;
    std::unique_ptr<LoopTimer> retry_;
    std::unique_ptr<LengthScan> lengthScan_;
};

}  // namespace kestrovan
