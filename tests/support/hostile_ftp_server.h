// An FTP server that behaves as a slow network or a hostile host would
// (hostile_ftp_server.py): it delays every reply, drips its data, offers a
// shared table of any size, lets a thief reach the client's data port first,
// or never answers one command. Any login is taken; the files are those of
// a temporary home directory.
#pragma once

#include <string>
#include <vector>

#include "support/ftp_server.h"

namespace ftp_test {

struct Hostility {
    double delay = 0;    // seconds before each reply and each data connection
    double drip = 0;     // seconds between the bytes of a download
    long long huge = 0;  // bytes of line ends served as HS_NET
    bool thief = false;  // another host delivers to the data port first
    std::string stall;   // a command never answered

    static Hostility Delayed(double seconds) { return With(&Hostility::delay, seconds); }
    static Hostility Dripping(double seconds) { return With(&Hostility::drip, seconds); }
    static Hostility Huge(long long bytes) { return With(&Hostility::huge, bytes); }
    static Hostility Thief(bool thief) { return With(&Hostility::thief, thief); }
    static Hostility Stalling(std::string command) { return With(&Hostility::stall, std::move(command)); }

private:
    template <typename Field, typename Value>
    static Hostility With(Field Hostility::*field, Value value) {
        Hostility how;
        how.*field = std::move(value);
        return how;
    }
};

class HostileFtpServer {
public:
    // Check Port() != 0 before anything else.
    explicit HostileFtpServer(const Hostility& how) : home_(NewTempDirectory("vardelune-hostile-ftp-")) {
        std::vector<std::string> arguments = {HOSTILE_FTP_SERVER_SCRIPT, home_.string()};
        if (how.delay > 0) arguments.insert(arguments.end(), {"--delay", std::to_string(how.delay)});
        if (how.drip > 0) arguments.insert(arguments.end(), {"--drip", std::to_string(how.drip)});
        if (how.huge > 0) arguments.insert(arguments.end(), {"--huge", std::to_string(how.huge)});
        if (how.thief) arguments.push_back("--thief");
        if (!how.stall.empty()) arguments.insert(arguments.end(), {"--stall", how.stall});
        process_ = std::make_unique<ServerProcess>(arguments);
    }
    ~HostileFtpServer() {
        process_.reset();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    HostileFtpServer(const HostileFtpServer&) = delete;
    HostileFtpServer& operator=(const HostileFtpServer&) = delete;

    uint16_t Port() const { return process_->Port(); }
    const fs::path& Home() const { return home_; }
    void Put(const std::string& name, const std::string& bytes) const { WriteWhole(home_ / name, bytes); }
    std::vector<std::string> Names() const { return NamesIn(home_); }

private:
    fs::path home_;
    std::unique_ptr<ServerProcess> process_;
};

}  // namespace ftp_test
