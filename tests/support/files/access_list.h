// Access lists for tests of folders and files others may reach through one: an entry list in the system's
// stored form, for setxattr. Only tests use it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace files::acl {

// The kinds of entry, and the account of an entry that names none.
enum : uint32_t {
    kOwner = 0x01, kNamedUser = 0x02, kOwningGroup = 0x04, kNamedGroup = 0x08, kMask = 0x10, kEveryone = 0x20
};
constexpr uint32_t kNoAccount = ~0u;

// An access list in the system's stored form: a version, then each entry's kind, rights and account.
inline std::string stored(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string out;
    const auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto& [kind, rights, account] : entries) {
        put(kind, 2);
        put(rights, 2);
        put(account, 4);
    }
    return out;
}

} // namespace files::acl
