// Tones through one ALSA playback stream, opened by a probe bounded in time.
#include "platform/linux/alsa_beeper.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace platform::linux_os {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

constexpr unsigned kWantedRate = 48000;
constexpr unsigned kBufferMicroseconds = 20000;
constexpr unsigned kPeriodMicroseconds = 5000;
constexpr unsigned kLeadInMicroseconds = 4000;
constexpr double kAmplitude = 8000.0;  // about a quarter of full scale
constexpr int kRecoveriesPerBeep = 4;
constexpr std::chrono::milliseconds kLongestFinish{100};

// The sound library reports through this handler; the terminal must stay clean.
void IgnoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Sends fd 2 to /dev/null while alive: some plugins print straight to stderr.
class StderrSilenced {
public:
    StderrSilenced() : saved_(dup(STDERR_FILENO)) {
        const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && devNull >= 0) dup2(devNull, STDERR_FILENO);
        if (devNull >= 0) close(devNull);
    }
    ~StderrSilenced() {
        if (saved_ < 0) return;
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    StderrSilenced(const StderrSilenced&) = delete;
    StderrSilenced& operator=(const StderrSilenced&) = delete;

private:
    int saved_;
};

// What the device accepted: signed 16-bit interleaved samples.
struct StreamSetup {
    unsigned rate = 0;
    unsigned channels = 0;
    snd_pcm_uframes_t chunkFrames = 0;  // frames written per call
    uint64_t leadFrames = 0;            // silence before a tone from idle
};

bool Configure(snd_pcm_t* pcm, StreamSetup& setup) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    unsigned rate = kWantedRate;
    unsigned channels = 1;
    if (snd_pcm_hw_params_any(pcm, hw) < 0 ||
        snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16) < 0 ||
        snd_pcm_hw_params_set_channels_near(pcm, hw, &channels) < 0 ||
        snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0)
        return false;
    // A small buffer keeps the tone close to the call; the device may round it.
    unsigned bufferTime = kBufferMicroseconds;
    unsigned periodTime = kPeriodMicroseconds;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, nullptr);
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, nullptr);
    if (snd_pcm_hw_params(pcm, hw) < 0) return false;

    snd_pcm_uframes_t period = 0;
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_hw_params_get_rate(hw, &rate, nullptr);
    snd_pcm_hw_params_get_channels(hw, &channels);
    snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    if (rate == 0 || channels == 0) return false;

    // Start playing with the first frame written; wake when a period is free.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm, sw) < 0 || snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) < 0 ||
        snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(period, 1)) < 0 ||
        snd_pcm_sw_params(pcm, sw) < 0)
        return false;

    setup.rate = rate;
    setup.channels = channels;
    setup.chunkFrames = std::clamp<snd_pcm_uframes_t>(period, 1, rate / 100);
    // Short enough beside the buffer that a whole tone is written by its end.
    setup.leadFrames = std::min<uint64_t>(uint64_t{rate} * kLeadInMicroseconds / 1000000, buffer / 4);
    return true;
}

snd_pcm_t* OpenStream(const std::string& device, StreamSetup& setup) {
    snd_pcm_t* pcm = nullptr;
    // Non-blocking: neither a busy device nor a full buffer may hold the game.
    if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
    if (Configure(pcm, setup)) return pcm;
    snd_pcm_close(pcm);
    return nullptr;
}

// Shared by the caller and the probe thread, which outlives it on a time-out.
struct Probe {
    std::string device;
    std::mutex mutex;
    std::condition_variable answered;
    bool finished = false;
    bool abandoned = false;
    snd_pcm_t* pcm = nullptr;
    StreamSetup setup;
};

void RunProbe(const std::shared_ptr<Probe>& probe) {
    StreamSetup setup;
    snd_pcm_t* pcm = OpenStream(probe->device, setup);
    std::lock_guard lock(probe->mutex);
    if (probe->abandoned) {
        if (pcm != nullptr) snd_pcm_close(pcm);
        return;
    }
    probe->pcm = pcm;
    probe->setup = setup;
    probe->finished = true;
    probe->answered.notify_one();
}

// Samples of one tone, by frame index, after `leadFrames` of silence: a soft
// square (a sine clipped at a third of its peak, which carries on small
// speakers without a hard square's harshness) with a 1-ms linear fade at each
// end against clicks.
class Tone {
public:
    Tone(uint32_t frequency, uint32_t milliseconds, unsigned rate, uint64_t leadFrames)
        : frequency_(std::min<uint64_t>(frequency, rate / 2)),
          rate_(rate),
          leadFrames_(leadFrames),
          frames_(uint64_t{milliseconds} * rate / 1000),
          fadeFrames_(static_cast<double>(std::max<uint64_t>(std::min<uint64_t>(rate / 1000, frames_ / 2), 1))) {}

    uint64_t frames() const { return leadFrames_ + frames_; }

    int16_t Sample(uint64_t index) const {
        if (index < leadFrames_) return 0;
        const uint64_t frame = index - leadFrames_;
        // The phase is reduced in integers so that long tones keep their pitch.
        const double phase =
            2.0 * std::numbers::pi * static_cast<double>(frequency_ * frame % rate_) / static_cast<double>(rate_);
        const double fade = std::min(
            {1.0, static_cast<double>(frame) / fadeFrames_, static_cast<double>(frames_ - frame) / fadeFrames_});
        const double shape = std::clamp(3.0 * std::sin(phase), -1.0, 1.0);
        return static_cast<int16_t>(std::lround(kAmplitude * fade * shape));
    }

private:
    uint64_t frequency_;
    uint64_t rate_;
    uint64_t leadFrames_;
    uint64_t frames_;
    double fadeFrames_;
};

class AlsaBeeper : public Beeper {
public:
    AlsaBeeper(snd_pcm_t* pcm, const StreamSetup& setup)
        : pcm_(pcm), setup_(setup), chunk_(setup.chunkFrames * setup.channels) {}
    ~AlsaBeeper() override {
        LetQueueFinish();
        snd_pcm_close(pcm_);
    }
    AlsaBeeper(const AlsaBeeper&) = delete;
    AlsaBeeper& operator=(const AlsaBeeper&) = delete;

    // Queues the tone behind whatever still plays, then waits out its length;
    // it never waits for the device to drain.
    void Beep(uint32_t frequency, uint32_t milliseconds) override {
        const SteadyTime end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        if (frequency != 0 && milliseconds != 0) Play(Tone(frequency, milliseconds, setup_.rate, LeadFrames()), end);
        std::this_thread::sleep_until(end);
    }

private:
    // Writes the tone as the buffer frees up; what is not written by `end`
    // (a stalled device) is dropped.
    void Play(const Tone& tone, SteadyTime end) {
        int recoveries = 0;
        uint64_t written = 0;
        while (written < tone.frames() && std::chrono::steady_clock::now() < end) {
            const auto frames =
                static_cast<snd_pcm_uframes_t>(std::min<uint64_t>(setup_.chunkFrames, tone.frames() - written));
            Fill(tone, written, frames);
            const snd_pcm_sframes_t result = snd_pcm_writei(pcm_, chunk_.data(), frames);
            if (result >= 0) {
                written += static_cast<uint64_t>(result);
            } else if (result == -EAGAIN) {
                WaitForRoom(end);
            } else if (++recoveries > kRecoveriesPerBeep || !Recover(static_cast<int>(result))) {
                return;
            }
        }
    }

    // From idle, a short silence goes first, so that the next cue, asked the
    // moment this one has ended, still finds the stream playing.
    uint64_t LeadFrames() {
        snd_pcm_avail_update(pcm_);  // brings the state up to date, underrun included
        switch (snd_pcm_state(pcm_)) {
        case SND_PCM_STATE_RUNNING: return 0;
        case SND_PCM_STATE_XRUN: snd_pcm_prepare(pcm_); break;
        case SND_PCM_STATE_SUSPENDED: Recover(-ESTRPIPE); break;
        default: break;
        }
        return setup_.leadFrames;
    }

    // Closing drops what is still queued, which would cut the last tone
    // mid-fade: let it play out first, briefly at most.
    void LetQueueFinish() {
        snd_pcm_sframes_t queued = 0;
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm_, &queued) < 0 || queued <= 0) return;
        const auto wait = std::chrono::microseconds(int64_t{queued} * 1000000 / setup_.rate);
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, kLongestFinish));
    }

    void Fill(const Tone& tone, uint64_t first, snd_pcm_uframes_t frames) {
        auto out = chunk_.begin();
        for (uint64_t frame = first; frame < first + frames; ++frame)
            out = std::fill_n(out, setup_.channels, tone.Sample(frame));
    }

    // Underruns between cues are expected; a suspended device is restarted.
    bool Recover(int error) {
        if (error == -ESTRPIPE && snd_pcm_resume(pcm_) == 0) return true;
        return snd_pcm_prepare(pcm_) == 0;
    }

    // The buffer is full: a chunk's time frees room for the next chunk. A plain
    // sleep, not a poll on the device, which a plugin may wake spuriously.
    void WaitForRoom(SteadyTime end) const {
        const auto chunk = std::chrono::microseconds(static_cast<int64_t>(setup_.chunkFrames) * 1000000 / setup_.rate);
        std::this_thread::sleep_until(std::min(std::chrono::steady_clock::now() + chunk, end));
    }

    snd_pcm_t* pcm_;
    StreamSetup setup_;
    std::vector<int16_t> chunk_;
};

}  // namespace

std::unique_ptr<Beeper> OpenAlsaBeeper(const std::string& device, std::chrono::milliseconds probeLimit) {
    snd_lib_error_set_handler(&IgnoreAlsaMessage);
    auto probe = std::make_shared<Probe>();
    probe->device = device;

    const StderrSilenced silenced;
    try {
        std::thread(RunProbe, probe).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    std::unique_lock lock(probe->mutex);
    if (!probe->answered.wait_for(lock, probeLimit, [&] { return probe->finished; })) {
        probe->abandoned = true;  // the thread closes whatever it opens later
        return nullptr;
    }
    if (probe->pcm == nullptr) return nullptr;
    return std::make_unique<AlsaBeeper>(probe->pcm, probe->setup);
}

}  // namespace platform::linux_os
