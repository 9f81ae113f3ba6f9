// The table of a publish that the shared table has not confirmed (refused,
// failed, or not taken in while the game polled), kept beside "HS.txt" in
// "HS.txt.unconfirmed" until a later publish is confirmed, so that what a
// player earned is never lost to the network: the next start that reaches
// the server merges it into the shared table it fetched and sends it again.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"

namespace UnconfirmedPublish {

// The lines kept, none when nothing waits (or the file cannot be read).
std::vector<std::string> Load();
// Keeps `table` too, merged with what already waits; not done, with the
// reason, when it could not be written.
platform::FileChange Keep(const std::vector<std::string>& table);
// A confirmed publish: nothing waits any longer.
void Forget();

}  // namespace UnconfirmedPublish
