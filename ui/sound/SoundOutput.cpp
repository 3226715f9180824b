#include "ui/sound/SoundOutput.h"

#include "ui/sound/AlsaDevice.h"
#include "ui/sound/BehindTheWindow.h"
#include "ui/sound/OutputLoop.h"
#include "ui/sound/SoundLog.h"

namespace kestrovan {

namespace {

// While the sound is on without its server, how often the server is tried again.
constexpr int kServerRetryMs = 1000;

std::unique_ptr<PlaybackDevice> OpenAlsa(int rate, int channels) {
    return AlsaDevice::Open(rate, channels);
}

}  // namespace

SoundOutput::Loop::Loop(SourceOpener open, StreamIdentity identity,
                        DeviceSink::DeviceOpener openDevice, Settling settling)
    : open_(std::move(open)),
      identity_(std::move(identity)),
      openDevice_(std::move(openDevice)),
      settling_(settling) {}

SoundOutput::Loop::~Loop() {
    if (mainloop_ == nullptr) {
        return;
    }
    Quit(std::chrono::hours(1));
    pa_threaded_mainloop_free(mainloop_);
}

bool SoundOutput::Loop::Begin(QString* error) {
    mainloop_ = pa_threaded_mainloop_new();
    if (exchange_.WakeDescriptor() < 0 || mainloop_ == nullptr) {
        *error = QStringLiteral("no sound thread could be made");
        return false;
    }
    pa_threaded_mainloop_set_name(mainloop_, "sound output");
    api_ = pa_threaded_mainloop_get_api(mainloop_);
    retry_ = std::make_unique<LoopTimer>(api_);
    wakeEvent_ =
        api_->io_new(api_, exchange_.WakeDescriptor(), PA_IO_EVENT_INPUT, &Loop::Woken, this);
    if (pa_threaded_mainloop_start(mainloop_) < 0) {
        *error = QStringLiteral("no sound thread could be made");
        return false;
    }
    running_ = true;
    exchange_.Wake();  // the thread opens the source first
    return true;
}

bool SoundOutput::Loop::Start(QString* error) {
    if (!Begin(error)) {
        return false;
    }
    *error = exchange_.WaitUntilOpened();
    return error->isEmpty();
}

bool SoundOutput::Loop::Quit(std::chrono::milliseconds bound) {
    if (!running_) {
        return true;
    }
    exchange_.Post([](SoundExchange::Request& request) { request.quit = true; });
    return exchange_.WaitUntilFinished(bound);
}

void SoundOutput::Loop::Woken(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t,
                              void* self) {
    static_cast<Loop*>(self)->TakeRequests();
}

// Carries out what the window asked for since last time; only the latest request counts.
void SoundOutput::Loop::TakeRequests() {
    const SoundExchange::Request wanted = exchange_.Take();
    if (feeder_ == nullptr && !openTried_) {
        OpenSource();
    }
    if (wanted.quit) {
        Finish();
        return;
    }
    if (lengthScan_ != nullptr) {
        if (std::optional<PcmSource::Length> length = lengthScan_->TakeAnswer()) {
            LengthFound(*length);
        }
    }
    // Any request needs the output settled; until one comes, only a Settle asks for it.
    if (feeder_ != nullptr && !settled_ &&
        (settling_ == Settling::AtOnce || wanted.serial != 0 || exchange_.SettleAsked())) {
        Settle();
    }
    if (wanted.serial != request_.serial && feeder_ != nullptr) {
        const bool endedBefore = exchange_.CarryingEnded();
        request_ = wanted;
        exchange_.BeginCarrying(request_.serial);
        if (request_.follows && !endedBefore && FollowWithNextPass()) {
            return;
        }
        if (request_.playing) {
            PlayFrom(request_.frame);
        } else {
            HoldAt(request_.frame);
        }
    }
}

void SoundOutput::Loop::OpenSource() {
    openTried_ = true;
    PcmSource::Opened opened = open_();
    if (opened.source == nullptr) {
        exchange_.Opened(
            opened.error.isEmpty() ? QStringLiteral("Unknown error code") : opened.error, 0);
        return;
    }
    feeder_ = std::make_unique<SoundFeeder>(std::move(opened.source));
    const SinkContext context{api_, feeder_.get(), &exchange_};
    server_ = std::make_unique<ServerSink>(
        context, identity_,
        ServerSink::Events{[this] { ServerReady(); },
                           [this](bool wasHeard) { ServerLost(wasHeard); },
                           [this] { TakeRequests(); }, [this] { PlayedOut(); }});
    device_ = std::make_unique<DeviceSink>(
        context, openDevice_,
        DeviceSink::Events{[this] { PlayedOut(); },
                           [this](std::int64_t heard) { silent_->PlayFrom(heard, false); }});
    silent_ = std::make_unique<SilentSink>(context, [this] { PlayedOut(); });
    // The window waits for the open's verdict, so the open itself runs as promptly as it can;
    // the rest is background work.
    RunBehindTheWindow();
    exchange_.Opened(QString(), feeder_->Rate());
}

void SoundOutput::Loop::Settle() {
    settled_ = true;
    // The length may take reading the whole source: this thread goes on meanwhile, and the
    // answer wakes it.
    lengthScan_ =
        std::make_unique<LengthScan>(feeder_->LengthFinder(), [this] { exchange_.Wake(); });
    // Made now and kept, corked with the sound's start queued: a switch-on then only has to
    // uncork it. Without a server nothing is tried again until the sound is on.
    server_->Connect();
}

void SoundOutput::Loop::LengthFound(const PcmSource::Length& length) {
    feeder_->TakeLength(length);
    exchange_.LengthFound(feeder_->LengthFrames().value_or(0));
    silent_->LengthFound();
}

void SoundOutput::Loop::PlayFrom(std::int64_t frame) {
    device_->HoldAt(frame);
    silent_->HoldAt(frame);
    withoutServer_ = false;
    if (server_->PlayFrom(frame, false)) {
        return;
    }
    exchange_.SetSink(Sink::None);
    exchange_.CarriedOut(request_.serial);
    exchange_.Publish(frame, frame, false);
    if (!server_->Contacted() && !server_->Connect()) {
        PlayWithoutServer(frame);
    }
    // Otherwise the server is being connected to: the stream starts once it is ready, or the
    // sound goes elsewhere once the server has taken too long.
}

// The sink that plays queues the next pass behind the one it plays; false when none plays.
bool SoundOutput::Loop::FollowWithNextPass() {
    switch (exchange_.CurrentSink()) {
        case Sink::Server:
            return server_->FollowWithNextPass();
        case Sink::Device:
            return device_->FollowWithNextPass();
        case Sink::Silent:
            return silent_->FollowWithNextPass();
        case Sink::None:
            break;
    }
    return false;
}

void SoundOutput::Loop::HoldAt(std::int64_t frame) {
    retry_->Cancel();
    device_->HoldAt(frame);
    silent_->HoldAt(frame);
    withoutServer_ = false;
    exchange_.Publish(frame, frame, false);
    if (server_->Ready()) {
        server_->HoldAt(frame);
    } else {
        exchange_.SetSink(Sink::None);
        exchange_.CarriedOut(request_.serial);
    }
}

void SoundOutput::Loop::ServerReady() {
    retry_->Cancel();
    const bool comingBack = withoutServer_;
    // Where ALSA or the stand-in has got: the pass goes on from there, in step with the ticks
    // that restart it.
    const std::int64_t reached = exchange_.HeardNow();
    device_->HoldAt(reached);
    silent_->HoldAt(reached);
    withoutServer_ = false;
    if (!request_.playing || exchange_.CarryingEnded()) {
        // Off, or played out while the server was away: nothing starts on its own. What plays
        // next is queued, corked, as the server asks.
        server_->QueueFrom(request_.playing ? 0 : request_.frame);
        return;
    }
    // On while the server was away (or before it answered): a server that is back goes on
    // where the sound has got, faded in; one that answered at the switch-on plays from its
    // frame.
    server_->PlayFrom(comingBack ? reached : request_.frame, comingBack);
}

void SoundOutput::Loop::ServerLost(bool wasHeard) {
    if (request_.playing && !exchange_.CarryingEnded()) {
        PlayWithoutServer(wasHeard ? exchange_.HeardNow() : request_.frame);
    }
}

// Goes on without the server from the given frame, unless it already does, and tries the server
// again in a while.
void SoundOutput::Loop::PlayWithoutServer(std::int64_t frame) {
    if (!withoutServer_) {
        withoutServer_ = true;
        // Beside a server that hangs, ALSA is not tried: its default device may lead to that
        // same server.
        if (!exchange_.CarryingEnded() && (server_->Hangs() || !device_->PlayFrom(frame, false))) {
            silent_->PlayFrom(frame, false);
        }
    }
    retry_->Arm(kServerRetryMs, [this] { TryServerAgain(); });
}

void SoundOutput::Loop::TryServerAgain() {
    retry_->Cancel();
    if (request_.playing && !exchange_.CarryingEnded() && !server_->Contacted() &&
        !server_->Connect()) {
        retry_->Arm(kServerRetryMs, [this] { TryServerAgain(); });
    }
}

// The sink has played the pass out. Without the server, it is not tried again until the next
// pass, so nothing starts on its own.
void SoundOutput::Loop::PlayedOut() {
    retry_->Cancel();
    if (request_.playing) {
        exchange_.PublishEnded();
    }
}

void SoundOutput::Loop::Finish() {
    // Everything on the loop is let go here, on its own thread. A length still being found is
    // given up, not waited for.
    lengthScan_.reset();
    retry_->Cancel();
    if (feeder_ != nullptr) {
        device_->HoldAt(0);
        silent_->HoldAt(0);
        server_->Drop();
    }
    api_->io_free(wakeEvent_);
    wakeEvent_ = nullptr;
    api_->quit(api_, 0);
    exchange_.Finished();
}

std::unique_ptr<SoundOutput> SoundOutput::Begin(SourceOpener open, StreamIdentity identity,
                                                QString* error, Settling settling) {
    auto loop = std::make_unique<Loop>(std::move(open), std::move(identity), &OpenAlsa, settling);
    if (!loop->Begin(error)) {
        return nullptr;  // the loop lets go of what it made
    }
    return std::unique_ptr<SoundOutput>(new SoundOutput(std::move(loop)));
}

std::unique_ptr<SoundOutput> SoundOutput::Start(SourceOpener open, StreamIdentity identity,
                                                QString* error) {
    std::unique_ptr<SoundOutput> output = Begin(std::move(open), std::move(identity), error);
    if (output == nullptr) {
        return nullptr;
    }
    *error = output->WaitUntilOpened();
    if (!error->isEmpty()) {
        return nullptr;  // its thread ends and lets everything go
    }
    return output;
}

SoundOutput::SoundOutput(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

SoundOutput::~SoundOutput() {
    if (!loop_->Quit(kCloseBound)) {
        // Its thread is held up by something that hangs (a device or a server): it is left to
        // end by itself, with what it holds, rather than hold up the window.
        qCDebug(soundLog) << "the sound output's thread did not end within" << kCloseBound.count()
                          << "ms and is left behind";
        static_cast<void>(loop_.release());
    }
}

QString SoundOutput::WaitUntilOpened() const {
    return loop_->Exchange().WaitUntilOpened();
}

void SoundOutput::Settle() {
    loop_->Exchange().AskToSettle();
}

int SoundOutput::Rate() const {
    return loop_->Exchange().Rate();
}

std::optional<std::int64_t> SoundOutput::LengthFrames() const {
    return loop_->Exchange().LengthFrames();
}

void SoundOutput::PlayFrom(std::int64_t frame) {
    loop_->Exchange().Post([&](SoundExchange::Request& request) {
        request.playing = true;
        request.frame = frame;
        request.follows = false;
    });
}

void SoundOutput::HoldAt(std::int64_t frame) {
    loop_->Exchange().Post([&](SoundExchange::Request& request) {
        request.playing = false;
        request.frame = frame;
        request.follows = false;
    });
}

void SoundOutput::FollowWithNextPass() {
    loop_->Exchange().Post([](SoundExchange::Request& request) {
        request.playing = true;
        request.frame = 0;
        request.follows = true;
    });
}

bool SoundOutput::WholePassHanded() const {
    return loop_->Exchange().WholePassHanded();
}

bool SoundOutput::WaitUntilCarriedOut(std::chrono::milliseconds bound) const {
    return loop_->Exchange().WaitUntilCarriedOut(bound);
}

std::int64_t SoundOutput::PositionFrames() const {
    return loop_->Exchange().PositionFrames();
}

bool SoundOutput::Ended() const {
    return loop_->Exchange().Ended();
}

SoundOutput::Sink SoundOutput::CurrentSink() const {
    return loop_->Exchange().CurrentSink();
}

}  // namespace kestrovan
