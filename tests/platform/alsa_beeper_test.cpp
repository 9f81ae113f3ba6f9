// The ALSA tones on the sound library's `file` PCM (a null device that also
// writes every frame to a WAV file), so no sound hardware is needed.
#include "platform/linux/alsa_beeper.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/silent_beeper.h"

namespace platform::linux_os {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds kProbeLimit{2000};

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> firstChannel;
};

template <typename T>
T ReadLittleEndian(const std::vector<char>& bytes, size_t at) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value =
            static_cast<T>(value | static_cast<T>(static_cast<T>(static_cast<uint8_t>(bytes.at(at + i))) << (8 * i)));
    return value;
}

// The frames of a 16-bit PCM WAV file, first channel only.
Wav ReadWav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    Wav wav;
    if (bytes.size() < 12 || std::string(bytes.data(), 4) != "RIFF" || std::string(bytes.data() + 8, 4) != "WAVE")
        return wav;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.data() + at, 4);
        const size_t size = std::min<size_t>(ReadLittleEndian<uint32_t>(bytes, at + 4), bytes.size() - at - 8);
        const size_t body = at + 8;
        if (id == "fmt " && size >= 16) {
            wav.channels = ReadLittleEndian<uint16_t>(bytes, body + 2);
            wav.rate = ReadLittleEndian<uint32_t>(bytes, body + 4);
            if (ReadLittleEndian<uint16_t>(bytes, body + 14) != 16) return {};
        } else if (id == "data" && wav.channels != 0) {
            for (size_t frame = body; frame + 2 <= body + size; frame += 2u * wav.channels)
                wav.firstChannel.push_back(static_cast<int16_t>(ReadLittleEndian<uint16_t>(bytes, frame)));
        }
        at = body + size + size % 2;
    }
    return wav;
}

// How much of the samples a sinusoid of `frequency` explains: the energy of
// their least-squares projection on its sine and cosine. Unlike a plain
// Fourier bin this stays sharp on a segment of a single period.
double ExplainedEnergy(std::span<const int16_t> samples, double frequency, double rate) {
    double sc = 0, ss = 0, cc = 0, sn = 0, cs = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate;
        const double c = std::cos(phase);
        const double s = std::sin(phase);
        sc += samples[i] * c;
        ss += samples[i] * s;
        cc += c * c;
        sn += s * s;
        cs += c * s;
    }
    const double determinant = cc * sn - cs * cs;
    if (determinant <= 0) return 0;
    return (sc * sc * sn - 2 * sc * ss * cs + ss * ss * cc) / determinant;
}

// The sinusoid between 50 Hz and 5 kHz that best explains the samples: a
// 5-Hz scan, then half-hertz steps around its best.
double DominantFrequency(std::span<const int16_t> samples, double rate) {
    double best = 0.0;
    const auto scan = [&](double from, double to, double step) {
        double bestEnergy = -1.0;
        for (double frequency = from; frequency <= to; frequency += step) {
            const double energy = ExplainedEnergy(samples, frequency, rate);
            if (energy > bestEnergy) {
                best = frequency;
                bestEnergy = energy;
            }
        }
    };
    scan(50.0, 5000.0, 5.0);
    scan(best - 5.0, best + 5.0, 0.5);
    return best;
}

int Peak(std::span<const int16_t> samples) {
    int peak = 0;
    for (const int16_t sample : samples) peak = std::max(peak, std::abs(int{sample}));
    return peak;
}

class AlsaBeeperTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("alsa_beeper_test_" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Path(const char* name) const { return dir_ / name; }

    // The `file` PCM of the library's own configuration, slave `null`.
    static std::string FileDevice(const fs::path& file, const char* format) {
        return "file:'" + file.string() + "'," + format;
    }

    fs::path dir_;
};

// The cases whose result depends on elapsed time.
class AlsaBeeperTiming : public AlsaBeeperTest {};

struct Cue {
    uint32_t frequency;
    uint32_t milliseconds;
};

// The sound of `tones` follows the stream's opening silence without gaps,
// each tone at its frequency and faded in and out; rests leave no frames.
void ExpectBackToBack(const Wav& wav, const std::vector<Cue>& cues) {
    ASSERT_GT(wav.rate, 0u);
    std::vector<Cue> tones;
    std::copy_if(cues.begin(), cues.end(), std::back_inserter(tones),
                 [](const Cue& cue) { return cue.frequency != 0 && cue.milliseconds != 0; });
    size_t expectedFrames = 0;
    for (const Cue& tone : tones) expectedFrames += size_t{tone.milliseconds} * wav.rate / 1000;
    const auto firstSound =
        std::find_if(wav.firstChannel.begin(), wav.firstChannel.end(), [](int16_t sample) { return sample != 0; });
    const std::span<const int16_t> sound(firstSound, wav.firstChannel.end());
    ASSERT_NEAR(static_cast<double>(sound.size()), static_cast<double>(expectedFrames), wav.rate / 1000.0);

    const size_t edge = wav.rate / 4000;  // a quarter of a millisecond
    size_t at = 0;
    for (const Cue& tone : tones) {
        const size_t frames = std::min<size_t>(size_t{tone.milliseconds} * wav.rate / 1000, sound.size() - at);
        const auto segment = sound.subspan(at, frames);
        at += frames;
        SCOPED_TRACE(testing::Message() << tone.frequency << " Hz, " << tone.milliseconds << " ms");
        const double measured = DominantFrequency(segment, wav.rate);
        EXPECT_NEAR(measured, tone.frequency, tone.frequency * (tone.milliseconds >= 50 ? 0.02 : 0.1));
        const int peak = Peak(segment);
        EXPECT_GT(peak, 1000);
        EXPECT_LT(Peak(segment.first(edge)), peak / 2);
        EXPECT_LT(Peak(segment.last(edge)), peak / 2);
    }
}

// Each tone queued and its length waited, the stream sent to at every
// millisecond of the wait as the program's waits would.
void PlayOneByOne(AlsaTones& tones, const std::vector<Cue>& cues) {
    for (const Cue& cue : cues) {
        tones.Queue(cue.frequency, cue.milliseconds);
        const auto end = steady_clock::now() + milliseconds(cue.milliseconds);
        do {
            tones.Send();
            std::this_thread::sleep_for(milliseconds(1));
        } while (steady_clock::now() < end);
    }
}

TEST_F(AlsaBeeperTest, TonesLandBackToBackWithTheirFrequencies) {
    const std::vector<Cue> cues = {{500, 100}, {1000, 50}, {0, 20},    {500, 10},  {100, 10},
                                   {500, 10},  {1000, 10}, {1500, 10}, {1000, 10}, {1500, 0}};
    const fs::path wavPath = Path("tones.wav");
    {
        auto tones = OpenAlsaTones(FileDevice(wavPath, "wav"), kProbeLimit);
        ASSERT_NE(tones, nullptr);
        PlayOneByOne(*tones, cues);
    }
    ExpectBackToBack(ReadWav(wavPath), cues);
}

// The two cues of a step that eats a frog, queued together, go out in one
// call that does not wait for the sound to play.
TEST_F(AlsaBeeperTiming, QueuedCuesGoOutAtOnceWithoutWaiting) {
    const std::vector<Cue> cues = {{500, 10}, {100, 10}, {500, 10}, {1000, 10}, {1500, 10}, {1000, 10}};
    const fs::path wavPath = Path("cues.wav");
    {
        auto tones = OpenAlsaTones(FileDevice(wavPath, "wav"), kProbeLimit);
        ASSERT_NE(tones, nullptr);
        for (const Cue& cue : cues) tones->Queue(cue.frequency, cue.milliseconds);
        const auto start = steady_clock::now();
        EXPECT_TRUE(tones->Send()) << "the buffer holds both cues";
        EXPECT_LT(steady_clock::now() - start, milliseconds(5));
        EXPECT_TRUE(tones->Send()) << "nothing is left queued";
    }
    ExpectBackToBack(ReadWav(wavPath), cues);
}

// A device of the test's own that plays in real time and so runs dry between
// cues, as sound hardware does (support/clocked_pcm.cpp), defined in the
// library's configuration, which a case before may have freed.
std::string ClockedDevice(const fs::path& log) {
    const std::string definition = "pcm_type.vardelune_clocked { lib \"" CLOCKED_PCM_MODULE
                                   "\" open _snd_pcm_clocked_open }\n"
                                   "pcm.vardelune_clocked { @args [ LOG ] @args.LOG { type string } "
                                   "type vardelune_clocked log $LOG }\n";
    snd_config_update();
    snd_input_t* input = nullptr;
    if (snd_input_buffer_open(&input, definition.data(), static_cast<ssize_t>(definition.size())) == 0) {
        snd_config_load(snd_config, input);
        snd_input_close(input);
    }
    return "vardelune_clocked:'" + log.string() + "'";
}

// What the device was given from each (re)start of the stream: its writes,
// the frames of each and how many lead with silence.
struct Write {
    unsigned long frames = 0, silent = 0;
};
std::vector<std::vector<Write>> WritesFromEachPrepare(const fs::path& log) {
    std::vector<std::vector<Write>> runs;
    std::ifstream in(log);
    for (std::string word; in >> word;) {
        if (word == "prepare") runs.emplace_back();
        if (word != "write") continue;
        Write write;
        in >> write.frames >> write.silent;
        if (!runs.empty()) runs.back().push_back(write);
    }
    std::erase_if(runs, [](const std::vector<Write>& writes) { return writes.empty(); });
    return runs;
}

// On a device that ran dry since the last cue, the next one starts the stream
// again with a short silence before its tones; a cue asked while the last
// still plays follows it at once.
TEST_F(AlsaBeeperTiming, CueAfterTheDeviceRanDryStartsAgainWithItsLeadIn) {
    const fs::path log = Path("clocked.log");
    constexpr unsigned long Rate = 48000, ToneFrames = 10 * Rate / 1000;
    {
        auto tones = OpenAlsaTones(ClockedDevice(log), kProbeLimit);
        ASSERT_NE(tones, nullptr);
        for (int cue = 0; cue < 3; ++cue) {  // a moving snake's step: a cue, then a pause longer than it
            for (uint32_t frequency : {500u, 1000u, 1500u}) tones->Queue(frequency, 10);
            EXPECT_TRUE(tones->Send());
            std::this_thread::sleep_for(milliseconds(100));
        }
        tones->Queue(500, 60);  // a long tone, and a cue asked while it plays
        EXPECT_TRUE(tones->Send());
        std::this_thread::sleep_for(milliseconds(5));
        tones->Queue(1000, 10);
        EXPECT_TRUE(tones->Send());
    }
    const auto runs = WritesFromEachPrepare(log);
    ASSERT_EQ(runs.size(), 4u) << "each cue after a pause starts the stream again";
    for (size_t run = 0; run < runs.size(); ++run) {
        SCOPED_TRACE(testing::Message() << "from start " << run + 1);
        const std::vector<Write>& writes = runs[run];
        const Write& first = writes.front();
        EXPECT_GE(first.silent, 3 * Rate / 1000) << "the lead-in goes first";
        unsigned long frames = 0;
        for (const Write& write : writes) frames += write.frames;
        const unsigned long toneFrames = run < 3 ? 3 * ToneFrames : 7 * ToneFrames;
        EXPECT_NEAR(static_cast<double>(frames - first.silent), static_cast<double>(toneFrames), 2)
            << "all the tones follow it";
    }
    ASSERT_EQ(runs.back().size(), 2u) << "the second cue went out while the stream still played";
    EXPECT_LE(runs.back()[1].silent, 2u) << "and without a lead-in of its own";
}

// Beyond half the rate a tone is capped at that limit, where it carries no
// sound, instead of folding back into an audible alias; its length stays.
TEST_F(AlsaBeeperTest, FrequencyBeyondTheRateGivesSilenceOfItsLength) {
    const fs::path wavPath = Path("beyond.wav");
    {
        auto tones = OpenAlsaTones(FileDevice(wavPath, "wav"), kProbeLimit);
        ASSERT_NE(tones, nullptr);
        tones->Queue(4'000'000'000u, 10);
        tones->Send();
    }
    const Wav wav = ReadWav(wavPath);
    ASSERT_GT(wav.rate, 0u);
    EXPECT_GE(wav.firstChannel.size(), wav.rate / 100);
    EXPECT_LT(wav.firstChannel.size(), wav.rate / 50);
    EXPECT_LT(Peak(wav.firstChannel), 100);
}

// Each call returns once its length has passed, not before and not much after.
TEST(SilentBeeperTiming, BeepReturnsWhenItsLengthHasPassed) {
    beeper_test::SilentBeeper beeper;
    const std::vector<Cue> cues = {{500, 10}, {100, 10}, {0, 10}, {1000, 0}, {4'000'000'000u, 5}, {1500, 37}};
    for (const Cue& cue : cues) {
        const auto start = steady_clock::now();
        beeper.Beep(cue.frequency, cue.milliseconds);
        const auto elapsed = std::chrono::duration<double, std::milli>(steady_clock::now() - start).count();
        SCOPED_TRACE(testing::Message() << cue.frequency << " Hz, " << cue.milliseconds << " ms");
        EXPECT_GE(elapsed, cue.milliseconds);
        EXPECT_LE(elapsed, cue.milliseconds + 15.0);
    }
}

TEST(AlsaBeeperProbeTiming, UnknownDeviceAnswersNullQuicklyAndQuietly) {
    testing::internal::CaptureStderr();
    const auto start = steady_clock::now();
    const auto beeper = OpenAlsaTones("vardelune_no_such_device", kProbeLimit);
    const auto elapsed = steady_clock::now() - start;
    std::fputs("after the probe", stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "after the probe");
    EXPECT_EQ(beeper, nullptr);
    EXPECT_LT(elapsed, kProbeLimit / 2);  // an answer, not the time-out
}

// The probing child that answered "no device" is waited for: none is left
// behind as a zombie for the rest of the game.
TEST(AlsaBeeperProbe, ChildThatAnsweredIsReaped) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {  // what earlier cases left
    }
    EXPECT_EQ(OpenAlsaTones("vardelune_no_such_device", kProbeLimit), nullptr);
    std::this_thread::sleep_for(milliseconds(50));  // time for a child left running to end
    EXPECT_LE(waitpid(-1, nullptr, WNOHANG), 0);
}

// Only the probing child reads the sound library's configuration when no
// device answers: the caller's memory holds none of it. Whatever an earlier
// case in this process read is freed first.
TEST(AlsaBeeperProbe, UnknownDeviceLeavesTheConfigurationUnreadInTheCaller) {
    snd_config_update_free_global();
    ASSERT_EQ(snd_config, nullptr);
    EXPECT_EQ(OpenAlsaTones("vardelune_no_such_device", kProbeLimit), nullptr);
    EXPECT_EQ(snd_config, nullptr);
}

// A device whose open never returns: here a file PCM writing into a FIFO
// that nobody reads yet.
TEST_F(AlsaBeeperTiming, HungDeviceIsAbandonedAtTheLimitAndCleansUpLater) {
    const fs::path fifo = Path("hung.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const milliseconds limit{200};

    testing::internal::CaptureStderr();
    const auto start = steady_clock::now();
    const auto beeper = OpenAlsaTones(FileDevice(fifo, "raw"), limit);
    const auto elapsed = steady_clock::now() - start;
    std::fputs("after the probe", stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "after the probe");
    EXPECT_EQ(beeper, nullptr);
    EXPECT_GE(elapsed, limit);
    EXPECT_LT(elapsed, limit + kProbeLimit);

    // Nothing may still hold the PCM: a reader sees the end of the FIFO.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    bool closed = false;
    for (int attempt = 0; attempt < 500 && !closed; ++attempt) {
        char byte = 0;
        closed = read(reader, &byte, 1) == 0;
        if (!closed) std::this_thread::sleep_for(milliseconds(10));
    }
    close(reader);
    EXPECT_TRUE(closed);
}

// A device that answers the probe, then hangs on the game's own open: here a
// FIFO whose one reader takes the probe's open, after which the path names a
// FIFO that nobody reads.
TEST_F(AlsaBeeperTiming, DeviceHangingAfterItsAnswerIsGivenUpAtTheLimit) {
    const fs::path fifo = Path("answers-once.fifo"), unread = Path("unread.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(unread.c_str(), 0600), 0);
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);  // returns once the probe has opened it
        fs::rename(unread, fifo);
        char bytes[256];
        while (fd >= 0 && read(fd, bytes, sizeof bytes) > 0) {
        }
        if (fd >= 0) close(fd);
    });
    const milliseconds limit{500};

    const auto start = steady_clock::now();
    const auto beeper = OpenAlsaTones(FileDevice(fifo, "raw"), limit);
    const auto elapsed = steady_clock::now() - start;
    reader.join();
    EXPECT_EQ(beeper, nullptr);
    EXPECT_GE(elapsed, limit);
    EXPECT_LT(elapsed, limit + kProbeLimit);

    // The alarm that ended the open is disarmed and its handler given back.
    itimerval timer{};
    ASSERT_EQ(getitimer(ITIMER_REAL, &timer), 0);
    EXPECT_EQ(timer.it_value.tv_sec, 0);
    EXPECT_EQ(timer.it_value.tv_usec, 0);
    struct sigaction action {};
    ASSERT_EQ(sigaction(SIGALRM, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace platform::linux_os
