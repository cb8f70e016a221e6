// The writer's reading of an access list (POSIX ACL) in the form the system stores it, kept apart for its
// fuzz harness: a save that gives a file a group it did not have narrows the list's entry for the owning
// group with it.
#pragma once

#include <string>

namespace files::detail {

// Narrows the owning group's entry of an access list (a version, 2, then entries of a kind, rights and an
// id, 8 bytes each, in the machine's byte order) to what others and every named group had: for a group the
// file did not have, which gains no right by it. False, the list as it was, when it is not of that form (a
// length that is no whole number of entries, another version, no entry for others or for the owning group).
bool narrowOwningGroup(std::string& list);

} // namespace files::detail
