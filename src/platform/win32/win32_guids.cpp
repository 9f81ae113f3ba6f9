#include "platform/win32/win32_guids.h"

#include "platform/win32/windows_api.h"

#include <objbase.h>

namespace platform::win32 {

bool Win32Guids::NewGuidString(std::string& text) {
    GUID guid{};
    if (CoCreateGuid(&guid) != S_OK) return false;
    LPOLESTR wide = nullptr;
    if (StringFromCLSID(guid, &wide) != S_OK || wide == nullptr) return false;
    // The form holds braces, hyphens and hexadecimal digits only: each is one narrow character.
    text.clear();
    for (const wchar_t* c = wide; *c != L'\0'; ++c) text.push_back(static_cast<char>(*c));
    CoTaskMemFree(wide);
    return true;
}

}  // namespace platform::win32
