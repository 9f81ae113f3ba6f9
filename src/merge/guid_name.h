// The names clients upload their tables under: a GUID in braces.
#pragma once

#include <string_view>

namespace merge {

// Whether `name` is "{" 8-4-4-4-12 hexadecimal digits "}", 38 characters.
// Digits of either case count: the clients write upper case, and some FTP
// servers or copies on the way may change it.
bool IsGuidName(std::string_view name);

}  // namespace merge
