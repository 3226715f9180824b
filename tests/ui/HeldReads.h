#pragma once

// The picture library's reads, with the files the test chooses held back as a share that answers
// slowly holds them: the read of a held file waits on its own thread until the test lets it go,
// then reads the real file as always. Nothing else of the read changes.
#include <QFile>
#include <QString>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ui/library/FileRead.h"

namespace kestrovan {

class HeldReads {
  public:
    // What the library reads with; it may outlive this object, on a read nobody let go.
    FileReader Reader() const {
        return [state = state_](const std::string& path) {
            std::unique_lock<std::mutex> lock(state->lock);
            state->begun.push_back(path);
            if (state->held.count(path) != 0) {
                state->waiting.insert(path);
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->held.count(path) == 0; });
                state->waiting.erase(path);
            }
            lock.unlock();
            return ReadFileBytes(path);
        };
    }

    void Hold(const QString& path) {
        const std::lock_guard<std::mutex> hold(state_->lock);
        state_->held.insert(Encoded(path));
    }
    // True once a read of the held file has begun and waits.
    bool Waiting(const QString& path) const {
        const std::lock_guard<std::mutex> hold(state_->lock);
        return state_->waiting.count(Encoded(path)) != 0;
    }
    // Waits until a read of the held file has begun, then lets it go on.
    bool Release(const QString& path, int patienceMs = 10000) {
        if (!QTest::qWaitFor([&] { return Waiting(path); }, patienceMs)) {
            return false;
        }
        const std::lock_guard<std::mutex> hold(state_->lock);
        state_->held.erase(Encoded(path));
        state_->changed.notify_all();
        return true;
    }
    // Every file a read has begun on, in order, one a line.
    std::string Begun() const {
        const std::lock_guard<std::mutex> hold(state_->lock);
        std::string paths;
        for (const std::string& path : state_->begun) {
            paths += path + "\n";
        }
        return paths;
    }
    void ReleaseAll() {
        const std::lock_guard<std::mutex> hold(state_->lock);
        state_->held.clear();
        state_->changed.notify_all();
    }

  private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::set<std::string> held;
        std::set<std::string> waiting;
        std::vector<std::string> begun;
    };
    static std::string Encoded(const QString& path) {
        return QFile::encodeName(path).toStdString();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kestrovan
