/*
 * Gives a new file an access list of a single entry and, in the other direction, walks the list of
 * an existing file to see whom it admits. Both start from the SID in the process token: creation
 * gives up without it, while the check only loses one of the accounts it accepts.
 */
#include "platform/win32/owner_only_files.h"

#include <vector>

#include "platform/win32/windows_api.h"

#include <aclapi.h>

namespace platform::win32 {
namespace {

// The SID of the account the program runs as; empty when it cannot be told.
std::vector<BYTE> CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // Asks only for the size: a SID varies in length and follows the TOKEN_USER structure in the
    // same buffer.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    bool known = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!known) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const BYTE* bytes = static_cast<const BYTE*>(sid);
    // The SID lies inside `user`, which ends with this function, so its bytes are copied out.
    return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

bool IsSystemAccount(PSID sid) {
    return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

void* CreateOwnerOnlyFile(const std::string& path) {
    std::vector<BYTE> user = CurrentUserSid();
    if (user.empty()) return INVALID_HANDLE_VALUE;
    // SidStart already counts the first four bytes of the SID, so the sum is four too many: 8 + 12
    // + 28 = 48 for a 28-byte SID that needs 44.
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(user.size());
    std::vector<BYTE> aclBytes(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(aclBytes.data());
    SECURITY_DESCRIPTOR descriptor{};
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, user.data()) ||
        !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return INVALID_HANDLE_VALUE;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    // The descriptor applies only to a file made by this call, so CREATE_NEW matters: an existing
    // file would keep its own list.
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool IsOwnerOnly(const std::string& path) {
    PSID owner = nullptr;
    ACL* acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    std::vector<BYTE> user = CurrentUserSid();
    ACL_SIZE_INFORMATION size{};
    bool ownerOnly =
        acl != nullptr && GetAclInformation(acl, &size, sizeof size, AclSizeInformation);  // no list: open to all
    // Ends at the first entry that fails; a list without entries admits nobody and stays true.
    for (DWORD i = 0; ownerOnly && i < size.AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(acl, i, reinterpret_cast<void**>(&ace))) {
            ownerOnly = false;
        } else if ((ace->AceFlags & INHERIT_ONLY_ACE) != 0 || ace->AceType == ACCESS_DENIED_ACE_TYPE) {
            continue;  // applies to files created below, or takes access away
        } else if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ownerOnly = false;  // a conditional or object entry: not told apart here, so not trusted
        } else {
            PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
            ownerOnly = (owner != nullptr && EqualSid(sid, owner)) || (!user.empty() && EqualSid(sid, user.data())) ||
                        IsSystemAccount(sid);
        }
    }
    // `owner` and `acl` point into this block, so it is freed only after the loop.
    LocalFree(descriptor);
    return ownerOnly;
}

}  // namespace platform::win32
