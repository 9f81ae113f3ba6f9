// Tones through one ALSA playback stream, opened by a probe bounded in time.
#include "platform/linux/alsa_beeper.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <numbers>
#include <utility>
#include <thread>
#include <vector>

namespace platform::linux_os {
namespace {

constexpr unsigned kWantedRate = 48000;
constexpr unsigned kBufferMicroseconds = 100000;  // holds a step's two cues, written at once
constexpr unsigned kPeriodMicroseconds = 5000;
constexpr unsigned kLeadInMicroseconds = 4000;
constexpr double kAmplitude = 8000.0;  // about a quarter of full scale
constexpr int kRecoveriesPerSend = 4;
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
    uint64_t leadFrames = 0;  // silence before a tone from idle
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
    // Short beside the buffer, which must hold it and the cues behind it.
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

using Deadline = std::chrono::steady_clock::time_point;

// Whether `device` opens and takes the stream's setup, asked in a child
// process that is killed at `deadline`: where no device answers, the sound
// library's configuration and code never enter the game's own memory, and a
// hung open holds nothing of the game's. The child closes the device before
// it answers, so that the caller can open it in turn.
bool AnswersInChild(const std::string& device, Deadline deadline) {
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(answer[0]);
        StreamSetup setup;
        snd_pcm_t* pcm = OpenStream(device, setup);
        const char opened = pcm != nullptr ? 1 : 0;
        if (pcm != nullptr) snd_pcm_close(pcm);
        const ssize_t written = write(answer[1], &opened, 1);
        _exit(written == 1 ? 0 : 1);
    }
    close(answer[1]);
    if (child < 0) {
        close(answer[0]);
        return false;
    }
    char opened = 0;
    bool answered = false;
    pollfd readable{answer[0], POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = poll(&readable, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready > 0) answered = read(answer[0], &opened, 1) == 1;
        break;
    }
    close(answer[0]);
    // One that answered is ending and is waited for. One that has not is
    // killed; if it cannot be reaped at once it stays a zombie, reaped with
    // the game, rather than hold start-up.
    if (!answered) kill(child, SIGKILL);
    while (waitpid(child, nullptr, answered ? 0 : WNOHANG) < 0 && errno == EINTR) {
    }
    return answered && opened != 0;
}

void IgnoreAlarm(int) {}

// A blocking call of this thread gives up at `deadline` while this lives: a
// SIGALRM then, caught without restarting, ends the call with EINTR.
class InterruptedAt {
public:
    explicit InterruptedAt(Deadline deadline) {
        struct sigaction interrupt {};
        interrupt.sa_handler = &IgnoreAlarm;
        sigemptyset(&interrupt.sa_mask);
        sigaction(SIGALRM, &interrupt, &previousAction_);
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_UNBLOCK, &alarm, &previousMask_);
        const auto left = std::max(std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()),
                                   std::chrono::microseconds(1));
        itimerval timer{};
        timer.it_value.tv_sec = static_cast<time_t>(left.count() / 1000000);
        timer.it_value.tv_usec = static_cast<suseconds_t>(left.count() % 1000000);
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~InterruptedAt() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previousAction_, nullptr);
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }
    InterruptedAt(const InterruptedAt&) = delete;
    InterruptedAt& operator=(const InterruptedAt&) = delete;

private:
    struct sigaction previousAction_ {};
    sigset_t previousMask_{};
};

// The samples of one tone: a soft square (a sine clipped at a third of its
// peak, which carries on small speakers without a hard square's harshness)
// with a 1-ms linear fade at each end against clicks.
std::vector<int16_t> ToneSamples(uint32_t frequency, uint32_t milliseconds, unsigned rate) {
    const uint64_t cappedFrequency = std::min<uint64_t>(frequency, rate / 2);
    const uint64_t frames = uint64_t{milliseconds} * rate / 1000;
    const double fadeFrames = static_cast<double>(std::max<uint64_t>(std::min<uint64_t>(rate / 1000, frames / 2), 1));
    std::vector<int16_t> samples(frames);
    for (uint64_t frame = 0; frame < frames; ++frame) {
        // The phase is reduced in integers so that long tones keep their pitch.
        const double phase =
            2.0 * std::numbers::pi * static_cast<double>(cappedFrequency * frame % rate) / static_cast<double>(rate);
        const double fade =
            std::min({1.0, static_cast<double>(frame) / fadeFrames, static_cast<double>(frames - frame) / fadeFrames});
        const double shape = std::clamp(3.0 * std::sin(phase), -1.0, 1.0);
        samples[frame] = static_cast<int16_t>(std::lround(kAmplitude * fade * shape));
    }
    return samples;
}

// A tone as asked for.
struct Tone {
    uint32_t frequency = 0, milliseconds = 0;
    friend bool operator==(Tone, Tone) = default;
};

class AlsaStream : public AlsaTones {
public:
    AlsaStream(snd_pcm_t* pcm, const StreamSetup& setup) : pcm_(pcm), setup_(setup) {}
    ~AlsaStream() override {
        Send();
        LetQueueFinish();
        snd_pcm_close(pcm_);
    }
    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    void Queue(uint32_t frequency, uint32_t milliseconds) override {
        if (frequency == 0 || milliseconds == 0) return;
        asked_.push_back({frequency, milliseconds});
    }

    // The tones asked for since the last call go out in one write. The stream
    // does not block: a write takes what fits, and when the buffer is full
    // the rest goes with the next call. The write itself tells whether the
    // stream ran dry since the last cue; no question goes before it.
    bool Send() override {
        if (!asked_.empty()) {
            queued_.push_back({&RunOf(asked_, idle_ && queued_.empty()), 0});
            asked_.clear();
        }
        for (int recoveries = 0; !queued_.empty();) {
            Part& part = queued_.front();
            const snd_pcm_uframes_t frames = part.run->frames.size() / setup_.channels;
            const snd_pcm_sframes_t written =
                snd_pcm_writei(pcm_, part.run->frames.data() + part.written * setup_.channels, frames - part.written);
            if (written == -EAGAIN) return false;
            if (written < 0) {
                if (!Recover(static_cast<int>(written)) || ++recoveries > kRecoveriesPerSend) break;
                // From idle again: tones not yet begun get their lead-in.
                if (part.written == 0 && !part.run->leadIn) part.run = &RunOf(part.run->tones, true);
                continue;
            }
            idle_ = false;
            part.written += static_cast<snd_pcm_uframes_t>(written);
            if (part.written < frames) return false;
            queued_.erase(queued_.begin());
        }
        queued_.clear();  // a device that keeps failing drops the tones
        return true;
    }

private:
    // Tones back to back as interleaved frames, made once: a game asks for
    // only a few runs, each cue with the lead-in or without. From idle, a
    // short silence goes first, so that the next cue, asked the moment this
    // one has ended, still finds the stream playing.
    struct Run {
        std::vector<Tone> tones;
        bool leadIn = false;
        std::vector<int16_t> frames;
    };

    const Run& RunOf(const std::vector<Tone>& tones, bool leadIn) {
        for (const Run& run : runs_)
            if (run.leadIn == leadIn && run.tones == tones) return run;
        Run& run = runs_.emplace_back(Run{tones, leadIn, {}});
        if (leadIn) run.frames.assign(setup_.leadFrames * setup_.channels, 0);
        for (const Tone& tone : tones)
            for (int16_t sample : ToneSamples(tone.frequency, tone.milliseconds, setup_.rate))
                run.frames.insert(run.frames.end(), setup_.channels, sample);
        return run;
    }

    // Closing drops what is still queued, which would cut the last tone
    // mid-fade: let it play out first, briefly at most.
    void LetQueueFinish() {
        snd_pcm_sframes_t queued = 0;
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm_, &queued) < 0 || queued <= 0) return;
        const auto wait = std::chrono::microseconds(int64_t{queued} * 1000000 / setup_.rate);
        std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, kLongestFinish));
    }

    // Underruns between cues are expected; a suspended device is restarted.
    // Either way the stream starts again from idle.
    bool Recover(int error) {
        idle_ = true;
        if (error == -ESTRPIPE && snd_pcm_resume(pcm_) == 0) return true;
        return snd_pcm_prepare(pcm_) == 0;
    }

    // Tones still to write: a run and how many of its frames went out.
    struct Part {
        const Run* run;
        snd_pcm_uframes_t written;
    };

    snd_pcm_t* pcm_;
    StreamSetup setup_;
    bool idle_ = true;         // prepared and not yet written to, as when opened
    std::vector<Tone> asked_;  // since the last write
    std::vector<Part> queued_;
    std::deque<Run> runs_;  // their places never move
};

}  // namespace

std::unique_ptr<AlsaTones> OpenAlsaTones(const std::string& device, std::chrono::milliseconds probeLimit) {
    const Deadline deadline = std::chrono::steady_clock::now() + probeLimit;
    snd_lib_error_set_handler(&IgnoreAlsaMessage);
    const StderrSilenced silenced;
    if (!AnswersInChild(device, deadline)) return nullptr;
    // The stream is used from this thread alone: the library need not lock
    // around each call, which a software device does on every cue. Read at
    // this process's first open, the one below; a setting of the user's own
    // stands.
    setenv("LIBASOUND_THREAD_SAFE", "0", 0);

    // The device answered; it is opened here in turn, within what is left of
    // the limit. Not in a thread of its own: a process that has once started
    // a thread keeps the C library's locked paths, on every wake of the game.
    StreamSetup setup;
    snd_pcm_t* pcm = nullptr;
    {
        const InterruptedAt limit(deadline);
        pcm = OpenStream(device, setup);
        // Past the limit the alarm has cut into the open: what it gave is not trusted.
        if (pcm != nullptr && std::chrono::steady_clock::now() >= deadline) {
            snd_pcm_close(pcm);
            pcm = nullptr;
        }
    }
    if (pcm == nullptr) return nullptr;
    return std::make_unique<AlsaStream>(pcm, setup);
}

}  // namespace platform::linux_os
