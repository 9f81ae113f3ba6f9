/*
 * Formats a random libuuid identifier as upper-case text in braces, 38 characters in all, and
 * leaves the caller's string untouched on failure.
 */
#include "platform/linux/uuid_guids.h"

#include <uuid/uuid.h>

namespace platform::linux_os {

bool UuidGuids::NewGuidString(std::string& text) {
    uuid_t id;
    uuid_generate_random(id);
    if (uuid_is_null(id)) return false;
    char digits[37];  // 8-4-4-4-12 and the terminating 0
    uuid_unparse_upper(id, digits);
    text = std::string("{").append(digits).append("}");
    return true;
}

}  // namespace platform::linux_os
