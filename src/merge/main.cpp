// vardelune-merge: the server's side of the shared high-score table. Merges
// the tables that clients upload into the FTP login directory into its
// "HS_NET", once or every few seconds until SIGTERM or SIGINT.
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "merge/merge_service.h"
#include "merge/table_views_writer.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* Usage =
    "Usage: vardelune-merge DIRECTORY [--watch SECONDS] [--html FILE] [--json FILE]\n"
    "\n"
    "Merges the score tables that players upload into DIRECTORY (the FTP login\n"
    "directory of the game's account) under GUID names, \"{\" 8-4-4-4-12 hexadecimal\n"
    "digits \"}\", into the shared table DIRECTORY/HS_NET, and removes each upload\n"
    "once merged. HS_NET keeps the best ten entries and is created when missing.\n"
    "An upload that is not a score file is moved into DIRECTORY/rejected/; one\n"
    "still being written is left for a later round. An HS_NET that is not a\n"
    "score file of its own is moved into rejected/ too, and made anew. Run it as\n"
    "the account that owns the uploads.\n"
    "\n"
    "  --watch SECONDS  keep watching until SIGTERM or SIGINT: merge an upload\n"
    "                   as soon as its writer has closed it, and every SECONDS\n"
    "                   seconds (1 to 3600) besides; without it, merge once\n"
    "                   and exit\n"
    "  --html FILE      keep a web page of HS_NET in FILE, written at start and\n"
    "                   after each round that changed it (an empty FILE: none)\n"
    "  --json FILE      the same as a JSON document\n"
    "  --help           show this text\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 done, 1 a merge failed (without --watch), 2 wrong usage.\n";

constexpr int MaxWatchSeconds = 3600;

struct Options {
    fs::path directory;
    int watchSeconds = 0;  // 0: once
    fs::path html;         // empty: no web page
    fs::path json;
    bool help = false;
};

bool ParseSeconds(std::string_view text, int& seconds) {
    const std::optional<int32_t> number = platform::text::ParseInt32(text);
    if (!number || *number < 1 || *number > MaxWatchSeconds) return false;
    seconds = *number;
    return true;
}

// False on wrong usage.
bool ParseOptions(int argc, char** argv, Options& options) {
    bool haveDirectory = false;
    for (int at = 1; at < argc; ++at) {
        const std::string_view argument = argv[at];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--watch") {
            if (++at == argc || !ParseSeconds(argv[at], options.watchSeconds)) return false;
        } else if (argument == "--html" || argument == "--json") {
            if (++at == argc) return false;
            (argument == "--html" ? options.html : options.json) = argv[at];
        } else if (!argument.starts_with("-") && !haveDirectory) {
            options.directory = argument;
            haveDirectory = true;
        } else {
            return false;
        }
    }
    return haveDirectory || options.help;
}

using merge::RunRound;
using merge::Watch;

}  // namespace

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);  // the tool writes through the streams only
    // A writer that opens an upload under the round's read lease sends SIGIO,
    // whose default action would end the tool: it is kept blocked, and the
    // round asks once a batch whether one came (posix::LeasesMayHaveBroken).
    sigset_t leaseBreaks;
    sigemptyset(&leaseBreaks);
    sigaddset(&leaseBreaks, SIGIO);
    sigprocmask(SIG_BLOCK, &leaseBreaks, nullptr);

    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << "vardelune-merge " VARDELUNE_VERSION "\n";
        return 0;
    }
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::cerr << Usage;
        return 2;
    }
    if (options.help) {
        std::cout << Usage;
        return 0;
    }
    std::error_code failure;
    if (!fs::is_directory(options.directory, failure)) {
        std::cerr << "vardelune-merge: " << options.directory.string() << " is not a directory\n";
        return 1;
    }
    merge::TableViewsWriter views(options.html, options.json);
    if (options.watchSeconds > 0) return Watch(options.directory, options.watchSeconds, views);
    return RunRound(options.directory, views) ? 0 : 1;
}
