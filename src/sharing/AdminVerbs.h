#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The few changes to the system that sharing needs, as verbs of one fixed helper program that
// pkexec runs as root. The app names a verb and its arguments; the helper checks them against
// these rules before it runs the fixed commands of that verb, so no text of the app's ever
// reaches a shell run as root and no user-writable file is ever run as root. The rules are
// strict on purpose: only the names and paths the app itself makes get through.
//
// Verbs, with their arguments:
//   share USER PATH NAME   Samba's server installed and running, USER in "sambashare", and the
//                          folder PATH shared read-only as NAME (a Samba user share, no guests)
//   unshare USER NAME      the user share NAME removed
//   never-sleep            the computer kept from sleeping on its own when idle
// The helper also requires USER to be the user pkexec ran it for, and PATH to be a real folder
// of that user's, inside their home, named "Folvia" (the music folder).
namespace folvia::AdminVerbs {

inline constexpr std::string_view share = "share";
inline constexpr std::string_view unshare = "unshare";
inline constexpr std::string_view neverSleep = "never-sleep";

// A login name as Debian's adduser allows by default: a lower-case letter or "_" first, then
// up to 31 lower-case letters, digits, "_" or "-".
bool validUserName(std::string_view name);
// "Folvia", or "Folvia " and a number from 2 to 999, in any letter case (Samba keeps user
// share names in lower case): the only names the app gives its share.
bool validShareName(std::string_view name);
// The text of a music folder's path: absolute, at most 4096 bytes, no empty, "." or ".."
// component, only printable characters (no control characters, no newline), last component
// "Folvia".
bool validFolderText(std::string_view path);

// The arguments after "net" that share `folder` read-only as the user share `name`, guests
// refused: what the helper runs for "share", as the user.
std::vector<std::string> userShareArguments(const std::string& name, const std::string& folder);

// Why the argument list (the verb first) is refused, or nothing when its texts pass.
std::optional<std::string> refusal(const std::vector<std::string>& arguments);

// Why `path` is not the music folder of the user with `uid` and home `home`, or nothing: the
// folder must exist, be a directory owned by that user, lie inside the home folder, and be
// reached without any symbolic link (its real path is the path given).
std::optional<std::string> refuseFolder(const std::string& path, uid_t uid, const std::string& home);

}
