/*
 * Judges a remote name by its text alone, before any server is involved.
 */
#include "platform/inet.h"

#include "platform/text.h"

namespace platform {

bool IsPlainRemoteName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           !text::HasControlCharacter(name);
}

}  // namespace platform
