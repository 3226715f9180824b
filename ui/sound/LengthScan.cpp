#include "ui/sound/LengthScan.h"

#include "ui/sound/SoundLog.h"

#include <system_error>
#include <thread>

namespace kestrovan {

LengthScan::LengthScan(PcmSource::LengthFinder finder, std::function<void()> found)
    : shared_(std::make_shared<Shared>()) {
    shared_->found = std::move(found);
    try {
        std::thread([finder = std::move(finder), shared = shared_] {
            Run(finder, shared);
        }).detach();
    } catch (const std::system_error& error) {
        // No thread to spare: the length stays unknown, and each pass ends where its reading does.
        qCDebug(soundLog) << "no thread could be made to find the sound's length:" << error.what();
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->answer = PcmSource::Length{-1, true, QStringLiteral("no thread to find it")};
    }
}

LengthScan::~LengthScan() {
    shared_->stop = true;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->found = nullptr;
}

void LengthScan::Run(const PcmSource::LengthFinder& finder, const std::shared_ptr<Shared>& shared) {
    PcmSource::Length length = finder(shared->stop);
    // Under the lock: once the owner has let the scan go, `found` is empty and never called.
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->answer = std::move(length);
    if (shared->found) {
        shared->found();
    }
}

std::optional<PcmSource::Length> LengthScan::TakeAnswer() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    std::optional<PcmSource::Length> answer = std::move(shared_->answer);
    shared_->answer.reset();
    return answer;
}

}  // namespace kestrovan
