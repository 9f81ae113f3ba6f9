// Keeps the web page and the JSON document of "HS_NET" up to date beside the
// merge: written at the first look and again whenever a round has rewritten
// the table, each replaced in one step (a new file renamed over the old), so
// that a web server never serves half of one.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "merge/merge_round.h"

namespace merge {

class TableViewsWriter {
public:
    // An empty path: that view is not written.
    TableViewsWriter(std::filesystem::path html, std::filesystem::path json);

    bool Wanted() const { return !html_.empty() || !json_.empty(); }
    // Reads "HS_NET" in `directory` and writes the views when it differs
    // from the table they last showed (its text or its time); what fails is
    // told to the observer.
    void Update(const std::filesystem::path& directory, RoundObserver& observer);

private:
    struct Shown {
        std::string bytes;
        std::time_t mergedAt;
        bool operator==(const Shown&) const = default;
    };
    std::filesystem::path html_;
    std::filesystem::path json_;
    std::optional<Shown> shown_;
};

}  // namespace merge
