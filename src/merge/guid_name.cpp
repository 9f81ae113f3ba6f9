/*
 * Checks a name against a fixed pattern in which x accepts one hexadecimal digit and braces and
 * hyphens must match exactly.
 */
#include "merge/guid_name.h"

namespace merge {

bool IsGuidName(std::string_view name) {
    constexpr std::string_view Shape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    // Equal lengths keep name[at] in range below.
    if (name.size() != Shape.size()) return false;
    for (std::size_t at = 0; at < Shape.size(); ++at) {
        const char c = name[at];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (Shape[at] == 'x' ? !hex : c != Shape[at]) return false;
    }
    return true;
}

}  // namespace merge
