// A player behind a home router, built from network namespaces of its own
// for the run: the player's machine on 192.168.1.2 (the home network), a
// router that masquerades that network behind its one public address
// 203.0.113.1, with no FTP connection-tracking helper (nothing rewrites an
// FTP PORT command), and a server on 203.0.113.2 with no route back to the
// home network. Torn down with the object. Needs the right to make network
// namespaces: Problem() says why it could not be built.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace netns_test {

using command_test::Run;

class HomeRouter {
public:
    static constexpr const char* ServerAddress = "203.0.113.2";
    enum Machine { Player, Router, Server };

    HomeRouter() {
        std::random_device random;
        const std::string tag = "vardelune-" + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000);
        names_ = {tag + "-player", tag + "-router", tag + "-server"};
        const std::string &player = names_[Player], &router = names_[Router], &server = names_[Server];
        for (const std::string& name : names_) {
            if (!Do({"ip", "netns", "add", name})) return;
            made_.push_back(name);
        }
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "link", "add", "eth0", "netns", player, "type", "veth", "peer", "name", "lan0", "netns", router},
            {"ip", "link", "add", "wan0", "netns", router, "type", "veth", "peer", "name", "eth0", "netns", server},
            {"ip", "-n", player, "addr", "add", "192.168.1.2/24", "dev", "eth0"},
            {"ip", "-n", router, "addr", "add", "192.168.1.1/24", "dev", "lan0"},
            {"ip", "-n", router, "addr", "add", "203.0.113.1/24", "dev", "wan0"},
            {"ip", "-n", server, "addr", "add", "203.0.113.2/24", "dev", "eth0"},
            {"ip", "-n", player, "link", "set", "lo", "up"},
            {"ip", "-n", player, "link", "set", "eth0", "up"},
            {"ip", "-n", router, "link", "set", "lo", "up"},
            {"ip", "-n", router, "link", "set", "lan0", "up"},
            {"ip", "-n", router, "link", "set", "wan0", "up"},
            {"ip", "-n", server, "link", "set", "lo", "up"},
            {"ip", "-n", server, "link", "set", "eth0", "up"},
            {"ip", "-n", player, "route", "add", "default", "via", "192.168.1.1"},
            {"ip", "netns", "exec", router, "sysctl", "-qw", "net.ipv4.ip_forward=1"},
            // Source NAT of the home network. No connection-tracking helper is
            // assigned (the kernel assigns none by itself), so nothing opens the
            // way back for an active-mode data connection.
            {"ip", "netns", "exec", router, "iptables", "-t", "nat", "-A", "POSTROUTING", "-o", "wan0", "-j",
             "MASQUERADE"},
        };
        for (const auto& step : steps)
            if (!Do(step)) return;
    }
    ~HomeRouter() {
        for (const std::string& name : made_) Run({"ip", "netns", "delete", name});
    }
    HomeRouter(const HomeRouter&) = delete;
    HomeRouter& operator=(const HomeRouter&) = delete;

    // Empty once the network is up.
    const std::string& Problem() const { return problem_; }

    // Runs `start` with this thread in the machine's network: the processes
    // it starts live there; the thread comes back to its own network after.
    template <typename Start>
    bool In(Machine machine, Start start) const {
        const int own = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int other = open(("/run/netns/" + names_[machine]).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = own >= 0 && other >= 0 && setns(other, CLONE_NEWNET) == 0;
        if (entered) {
            start();
            setns(own, CLONE_NEWNET);
        }
        if (own >= 0) close(own);
        if (other >= 0) close(other);
        return entered;
    }

private:
    bool Do(const std::vector<std::string>& step) {
        const command_test::Result result = Run(step);
        if (result.Ok()) return true;
        std::string command;
        for (const std::string& word : step) command += word + " ";
        problem_ = command + "failed (" + std::to_string(result.exitCode) + "): " + result.output;
        return false;
    }

    std::vector<std::string> names_;
    std::vector<std::string> made_;
    std::string problem_;
};

}  // namespace netns_test
