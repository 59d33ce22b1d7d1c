#include "platform/audio/QtAudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <limits>

namespace folvia::platform {

// What the sink pulls from: each read renders the next frames of the source.
class RenderDevice : public QIODevice {
public:
    RenderDevice(AudioRenderSource* source, double rate)
        : source_(source), rate_(rate)
    {
    }

    void setSink(QAudioSink* sink) { sink_ = sink; }
    // Frames given to the sink so far.
    qint64 written() const { return written_; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        qint64 frames = maxSize / qint64(2 * sizeof(float));
        if (frames <= 0)
            return 0;
        // What the sink still holds plays before these frames.
        double queued = 0;
        if (sink_)
            queued = double(sink_->bufferSize() - sink_->bytesFree()) / (2 * sizeof(float) * rate_);
        source_->render(reinterpret_cast<float*>(data), frames, systemHostTime() + std::max(0.0, queued));
        written_ += frames;
        return frames * qint64(2 * sizeof(float));
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 bytesAvailable() const override { return std::numeric_limits<qint32>::max(); }
    bool isSequential() const override { return true; }

private:
    AudioRenderSource* source_;
    double rate_;
    QAudioSink* sink_ = nullptr;
    qint64 written_ = 0;
};

QtAudioOutput::QtAudioOutput()
{
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    int preferred = device.isNull() ? 0 : device.preferredFormat().sampleRate();
    rate_ = preferred > 0 ? preferred : 48000;
    thread_.setObjectName("folvia.audio");
    thread_.start(QThread::TimeCriticalPriority);
    context_ = new QObject;
    context_->moveToThread(&thread_);
}

QtAudioOutput::~QtAudioOutput()
{
    stop();
    QMetaObject::invokeMethod(
        context_, [this] { delete context_; }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

bool QtAudioOutput::start(AudioRenderSource* source, std::string* error)
{
    if (running_)
        return true;
    bool ok = false;
    QString failure;
    QMetaObject::invokeMethod(
        context_,
        [&] {
            QAudioDevice device = QMediaDevices::defaultAudioOutput();
            if (device.isNull()) {
                failure = "No audio output device is available.";
                return;
            }
            QAudioFormat format;
            format.setSampleRate(int(rate_));
            format.setChannelCount(2);
            format.setSampleFormat(QAudioFormat::Float);
            if (!device.isFormatSupported(format)) {
                failure = "The audio output doesn't accept the player's format.";
                return;
            }
            sink_ = new QAudioSink(device, format);
            // About 100 ms queued in the sink: short enough for a quick start and stop, long
            // enough that a late wake-up of this thread is not heard. Qt feeds the sink in
            // 20 ms pieces and PulseAudio may grant less than asked: with 50 ms asked it can
            // grant a buffer that never fills to where the stream starts, and stay silent.
            sink_->setBufferSize(qsizetype(rate_ * 2 * sizeof(float) * 0.1));
            device_ = new RenderDevice(source, rate_);
            device_->setSink(sink_);
            device_->open(QIODevice::ReadOnly);
            sink_->start(device_);
            if (sink_->error() != QAudio::NoError) {
                failure = "The audio output couldn't be started.";
                sink_->stop();
                delete sink_;
                delete device_;
                sink_ = nullptr;
                device_ = nullptr;
                return;
            }
            ahead_ = double(sink_->bufferSize()) / (2 * sizeof(float) * rate_);
            ok = true;
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        if (error)
            *error = failure.toStdString();
        return false;
    }
    running_ = true;
    return true;
}

void QtAudioOutput::stop()
{
    if (!running_)
        return;
    QMetaObject::invokeMethod(
        context_,
        [this] {
            sink_->stop();
            delete sink_;
            delete device_;
            sink_ = nullptr;
            device_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    running_ = false;
}

void QtAudioOutput::playOut()
{
    if (!running_)
        return;
    // The sink keeps pulling (silence, once the music is over) while this waits: a stream
    // left without data holds back its last pieces instead of playing them. Done when the
    // server counts everything given so far as played, its own latency included.
    auto onAudioThread = [this](auto&& read) {
        qint64 value = 0;
        QMetaObject::invokeMethod(
            context_, [&] { value = read(); }, Qt::BlockingQueuedConnection);
        return value;
    };
    const qint64 given = onAudioThread([this] { return device_->written() * 1000000 / qint64(rate_); });
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 1000) {
        const qint64 played = onAudioThread([this] {
            const bool streaming = sink_->state() == QAudio::ActiveState || sink_->state() == QAudio::IdleState;
            return streaming ? sink_->processedUSecs() : std::numeric_limits<qint64>::max();
        });
        if (played >= given)
            break;
        QThread::msleep(5);
    }
}

}
