#pragma once

#include "platform/audio/AudioOutput.h"

#include <QThread>

#include <atomic>
#include <memory>

class QAudioSink;

namespace folvia::platform {

class RenderDevice;

// The system's audio output through Qt Multimedia. The sink and its pulls live on a thread
// of their own, so a busy GUI thread never starves the audio.
class QtAudioOutput : public AudioOutput {
public:
    QtAudioOutput();
    ~QtAudioOutput() override;

    double sampleRate() const override { return rate_; }
    double hostTime() const override { return systemHostTime(); }
    bool start(AudioRenderSource* source, std::string* error) override;
    void stop() override;
    void playOut() override;
    bool isRunning() const override { return running_.load(); }
    double renderAhead() const override { return ahead_.load(); }

private:
    QThread thread_;
    QObject* context_ = nullptr;  // lives on thread_; calls are queued to it
    QAudioSink* sink_ = nullptr;  // owned on thread_
    RenderDevice* device_ = nullptr;
    double rate_ = 48000;
    std::atomic<bool> running_{false};
    std::atomic<double> ahead_{0};
};

}
