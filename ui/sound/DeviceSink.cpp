#include "ui/sound/DeviceSink.h"

#include "ui/sound/SoundExchange.h"
#include "ui/sound/SoundFeeder.h"
#include "ui/sound/SoundLog.h"

#include <algorithm>

namespace kestrovan {

DeviceSink::DeviceSink(const SinkContext& context, DeviceOpener open, Events events)
    : context_(context), open_(std::move(open)), events_(std::move(events)), end_(context.api) {}

DeviceSink::~DeviceSink() {
    HoldAt(0);
}

bool DeviceSink::PlayFrom(std::int64_t frame, bool fadeIn) {
    HoldAt(frame);
    SoundFeeder& feeder = *context_.feeder;
    device_ = open_(feeder.Rate(), feeder.Channels());
    if (device_ == nullptr) {
        qCDebug(soundLog) << "ALSA's default device could not be opened";
        return false;
    }
    context_.exchange->SetSink(SoundOutput::Sink::Device);
    feeder.StartFrom(frame, fadeIn);
    start_ = frame;
    handed_ = 0;
    endRead_ = false;
    endHanded_ = false;
    pending_.resize(SoundFeeder::kChunkFrames * static_cast<std::size_t>(feeder.Channels()));
    pendingFrom_ = 0;
    pendingFrames_ = 0;
    polled_ = device_->PollDescriptors();
    pa_mainloop_api* api = context_.api;
    for (const pollfd& descriptor : polled_) {
        auto flags = static_cast<pa_io_event_flags_t>(
            ((descriptor.events & POLLIN) != 0 ? PA_IO_EVENT_INPUT : 0) |
            ((descriptor.events & POLLOUT) != 0 ? PA_IO_EVENT_OUTPUT : 0));
        watches_.push_back(api->io_new(api, descriptor.fd, flags, &DeviceSink::Ready, this));
    }
    context_.exchange->Publish(frame, frame, true);
    Feed();
    return device_ != nullptr;
}

bool DeviceSink::FollowWithNextPass() {
    if (device_ == nullptr || !endHanded_) {
        return false;
    }
    end_.Cancel();
    // What was handed so far lies before the next pass's frame 0.
    start_ = -handed_;
    context_.feeder->StartFrom(0, false);
    endRead_ = false;
    endHanded_ = false;
    for (std::size_t at = 0; at < watches_.size(); ++at) {
        const short events = polled_[at].events;
        context_.api->io_enable(
            watches_[at],
            static_cast<pa_io_event_flags_t>(((events & POLLIN) != 0 ? PA_IO_EVENT_INPUT : 0) |
                                             ((events & POLLOUT) != 0 ? PA_IO_EVENT_OUTPUT : 0)));
    }
    Feed();
    return true;
}

void DeviceSink::HoldAt(std::int64_t) {
    for (pa_io_event* watch : watches_) {
        context_.api->io_free(watch);
    }
    watches_.clear();
    end_.Cancel();
    device_.reset();
}

void DeviceSink::Ready(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t events,
                       void* self) {
    auto* sink = static_cast<DeviceSink*>(self);
    if (sink->device_ == nullptr) {
        return;
    }
    for (pollfd& descriptor : sink->polled_) {
        descriptor.revents = 0;
        if (descriptor.fd == fd) {
            descriptor.revents =
                static_cast<short>(((events & PA_IO_EVENT_INPUT) != 0 ? POLLIN : 0) |
                                   ((events & PA_IO_EVENT_OUTPUT) != 0 ? POLLOUT : 0) |
                                   ((events & PA_IO_EVENT_ERROR) != 0 ? POLLERR : 0) |
                                   ((events & PA_IO_EVENT_HANGUP) != 0 ? POLLHUP : 0));
        }
    }
    if (sink->device_->HasRoom(sink->polled_)) {
        sink->Feed();
    }
}

void DeviceSink::ReadMore(long room) {
    if (pendingFrames_ > 0) {
        return;
    }
    const auto frames = static_cast<std::size_t>(std::min<long>(room, SoundFeeder::kChunkFrames));
    pendingFrom_ = 0;
    pendingFrames_ = context_.feeder->Read(pending_.data(), frames);
    endRead_ = pendingFrames_ < frames;
}

// Hands the device what it has room for. Frames decoded but not taken by a short or refused
// write stay pending and go first next time.
void DeviceSink::Feed() {
    const auto channels = static_cast<std::size_t>(context_.feeder->Channels());
    long room = device_->Room();
    while (room > 0 && !endHanded_) {
        ReadMore(room);
        const long taken =
            pendingFrames_ == 0
                ? 0
                : device_->Write(pending_.data() + pendingFrom_ * channels,
                                 static_cast<long>(std::min<std::size_t>(
                                     pendingFrames_, static_cast<std::size_t>(room))));
        if (taken < 0) {
            room = -1;
            break;
        }
        pendingFrom_ += static_cast<std::size_t>(taken);
        pendingFrames_ -= static_cast<std::size_t>(taken);
        handed_ += taken;
        endHanded_ = endRead_ && pendingFrames_ == 0;
        if (taken == 0 && pendingFrames_ > 0) {
            break;  // the device took nothing: its poll says when it has room again
        }
        room = device_->Room();
    }
    if (room < 0) {
        // The device failed (unplugged, or its server went away): on in silence.
        qCDebug(soundLog) << "ALSA's device failed while it played";
        const std::int64_t heard = context_.exchange->HeardNow();
        HoldAt(heard);
        events_.failed(heard);
        return;
    }
    const long queued = device_->Queued();
    context_.exchange->Publish(std::max<std::int64_t>(start_, start_ + handed_ - queued),
                               start_ + handed_, true);
    if (endHanded_) {
        context_.exchange->PublishWholePassHanded();
        // Nothing more to hand over: stop listening to the device, and say when it has played
        // what it holds.
        for (pa_io_event* watch : watches_) {
            context_.api->io_enable(watch, PA_IO_EVENT_NULL);
        }
        end_.Arm(
            static_cast<int>(static_cast<std::int64_t>(queued) * 1000 / context_.feeder->Rate()),
            events_.playedOut);
    }
}

}  // namespace kestrovan
