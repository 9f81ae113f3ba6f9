/*
 * Two text checks for FTP, one on a remote name and one on a server's reply; neither contacts a
 * server.
 */
#include "platform/inet.h"

#include "platform/text.h"

namespace platform {

bool IsPlainRemoteName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           !text::HasControlCharacter(name);
}

bool RefusalAsksForTls(std::string_view reply) {
    std::string lower;
    // Lowered first because the words below are lower case.
    for (char c : reply) lower += text::AsciiLower(c);
    for (const char* word : {"tls", "ssl", "encrypt", "secure"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace platform
