// An ALSA playback device for tests that plays in real time, as sound
// hardware does, and so runs dry when nothing more is written: the frames it
// has taken are played at the stream's rate from the start, and once they are
// all played the stream is in underrun, as a real device reports it. Each
// start, prepare and write goes to the log file of the device's `log`
// setting, one line each; a write's line gives its frames and how many of
// them lead with silence.
//
//   pcm_type.clocked { lib "<this module>" }
//   pcm.name { type clocked  log "<file>" }
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

struct Clocked {
    snd_pcm_ioplug_t io{};
    FILE* log = nullptr;
    bool running = false;
    std::chrono::steady_clock::time_point start;
    snd_pcm_uframes_t taken = 0;  // frames written since the start
};

Clocked& Of(snd_pcm_ioplug_t* io) { return *static_cast<Clocked*>(io->private_data); }

void Log(Clocked& device, const char* line) {
    std::fputs(line, device.log);
    std::fflush(device.log);
}

int Start(snd_pcm_ioplug_t* io) {
    Clocked& device = Of(io);
    device.running = true;
    device.start = std::chrono::steady_clock::now();
    Log(device, "start\n");
    return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
    Of(io).running = false;
    return 0;
}

int Prepare(snd_pcm_ioplug_t* io) {
    Clocked& device = Of(io);
    device.running = false;
    device.taken = 0;
    Log(device, "prepare\n");
    return 0;
}

// The position played to in the buffer; an underrun once all taken is played.
snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    Clocked& device = Of(io);
    if (!device.running) return 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - device.start).count();
    const auto played = static_cast<snd_pcm_uframes_t>(seconds * io->rate);
    if (played >= device.taken) return -EPIPE;
    return static_cast<snd_pcm_sframes_t>(played % io->buffer_size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                           snd_pcm_uframes_t size) {
    Clocked& device = Of(io);
    const auto* frames = static_cast<const int16_t*>(areas[0].addr) + (areas[0].first / 16) + offset * io->channels;
    snd_pcm_uframes_t silent = 0;
    while (silent < size && frames[silent * io->channels] == 0) ++silent;
    std::fprintf(device.log, "write %lu %lu\n", static_cast<unsigned long>(size), static_cast<unsigned long>(silent));
    std::fflush(device.log);
    device.taken += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int Close(snd_pcm_ioplug_t* io) {
    Clocked* device = &Of(io);
    std::fclose(device->log);
    close(io->poll_fd);
    delete device;
    return 0;
}

const snd_pcm_ioplug_callback_t Callbacks = [] {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = Start;
    callbacks.stop = Stop;
    callbacks.prepare = Prepare;
    callbacks.pointer = Pointer;
    callbacks.transfer = Transfer;
    callbacks.close = Close;
    return callbacks;
}();

int Constrain(snd_pcm_ioplug_t* io) {
    const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned formats[] = {SND_PCM_FORMAT_S16};
    int failed = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
    failed = failed < 0 ? failed : snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    failed = failed < 0 ? failed : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
    failed = failed < 0 ? failed : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
    failed = failed < 0 ? failed : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 16);
    failed = failed < 0 ? failed : snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return failed;
}

}  // namespace

extern "C" {

SND_PCM_PLUGIN_DEFINE_FUNC(clocked) {
    (void)root;
    const char* logPath = nullptr;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0 || std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 ||
            std::strcmp(id, "hint") == 0)
            continue;
        if (std::strcmp(id, "log") == 0 && snd_config_get_string(entry, &logPath) == 0) continue;
        return -EINVAL;
    }
    if (logPath == nullptr || stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
    auto* device = new Clocked;
    device->log = std::fopen(logPath, "a");
    if (device->log == nullptr) {
        delete device;
        return -errno;
    }
    device->io.version = SND_PCM_IOPLUG_VERSION;
    device->io.name = "clocked";
    device->io.callback = &Callbacks;
    device->io.private_data = device;
    device->io.poll_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    device->io.poll_events = POLLOUT;
    int failed = snd_pcm_ioplug_create(&device->io, name, stream, mode);
    if (failed < 0) {
        std::fclose(device->log);
        close(device->io.poll_fd);
        delete device;
        return failed;
    }
    failed = Constrain(&device->io);
    if (failed < 0) {
        snd_pcm_ioplug_delete(&device->io);
        return failed;
    }
    *pcmp = device->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(clocked)

}  // extern "C"
