// Who owns a folder and who else may change it, read from its security
// descriptor: the rule behind a kept folder's levels and the levels above
// them.

#include "windows/windows_internal.h"

namespace windows_backend {
namespace {

bool same_sid(const unsigned char* one, const unsigned char* other) {
  size_t length = sid_length(one);
  if (length == 0 || length != sid_length(other)) return false;
  for (size_t i = 0; i < length; ++i) {
    if (one[i] != other[i]) return false;
  }
  return true;
}

const unsigned char system_sid[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
const unsigned char administrators_sid[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 32, 2, 0, 0};
// NT SERVICE\TrustedInstaller, which owns the system's own folders.
const unsigned char installer_sid[] = {
    1,    6,    0,    0,    0,    0,    0,    5,    80,   0,    0,    0,    0x75, 0x8b, 0xfd, 0x38,
    0x19, 0x7d, 0xb6, 0xcb, 0x5c, 0xa5, 0x6e, 0x6e, 0x17, 0x93, 0x74, 0x6e, 0x40, 0x34, 0x73, 0x87};

// Those who may change any folder anyway: the system, the administrators
// and the installer.
bool is_the_system(const unsigned char* sid) {
  return same_sid(sid, system_sid) || same_sid(sid, administrators_sid) ||
         same_sid(sid, installer_sid);
}

// Who may hold the rights besides the owner: the user, the system, and the
// owner by its generic names.
bool is_trusted(const unsigned char* sid, const unsigned char* user) {
  static const unsigned char owner_rights[] = {1, 1, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0};
  static const unsigned char creator_owner[] = {1, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0};
  return same_sid(sid, user) || is_the_system(sid) || same_sid(sid, owner_rights) ||
         same_sid(sid, creator_owner);
}

// No entry of the list that applies to the folder itself grants anyone but
// the trusted any of rights; a missing list grants everyone everything.
bool only_trusted_granted(const ACL* list, const unsigned char* user, DWORD rights) {
  if (list == nullptr) return false;
  const auto* entry = reinterpret_cast<const unsigned char*>(list) + sizeof(ACL);
  for (WORD i = 0; i < list->AceCount; ++i) {
    const auto* header = reinterpret_cast<const ACE_HEADER*>(entry);
    bool allows = header->AceType == ACCESS_ALLOWED_ACE_TYPE ||
                  header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE;
    bool applies = (header->AceFlags & INHERIT_ONLY_ACE) == 0;
    if (allows && applies) {
      DWORD mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(entry)->Mask;
      const auto* sid = entry + 8;
      if ((mask & rights) != 0 && !is_trusted(sid, user)) return false;
    }
    entry += header->AceSize;
  }
  return true;
}

}  // namespace

bool is_guarded(const wchar_t* path, DWORD rights, Owners owners) {
  using GetNamedSecurityInfoFunction =
      DWORD(WINAPI*)(LPCWSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID*, PSID*, PACL*, PACL*,
                     PSECURITY_DESCRIPTOR*);
  auto get_security =
      reinterpret_cast<GetNamedSecurityInfoFunction>(find_advapi_function("GetNamedSecurityInfoW"));
  const unsigned char* user = find_user_sid();
  if (get_security == nullptr || user == nullptr) return true;
  PSID owner = nullptr;
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error =
      get_security(path, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                   &owner, nullptr, &list, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    ::SetLastError(error);
    return false;
  }
  const auto* owner_sid = static_cast<const unsigned char*>(owner);
  bool owner_trusted =
      owner_sid != nullptr &&
      (same_sid(owner_sid, user) || (owners == Owners::user_or_system && is_the_system(owner_sid)));
  bool guarded = owner_trusted && only_trusted_granted(list, user, rights);
  ::LocalFree(descriptor);
  if (!guarded) ::SetLastError(ERROR_ACCESS_DENIED);
  return guarded;
}

}  // namespace windows_backend
