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
//   never-sleep            logind kept from suspending the computer when idle (a drop-in of ours)
//   allow-sleep            that drop-in removed again
// The helper also requires USER to be the user pkexec ran it for, as the user database names
// them, and PATH to be a real folder of that user's, inside their home, named "Folvia" (the
// music folder).
namespace folvia::AdminVerbs {

inline constexpr std::string_view share = "share";
inline constexpr std::string_view unshare = "unshare";
inline constexpr std::string_view neverSleep = "never-sleep";
inline constexpr std::string_view allowSleep = "allow-sleep";

// The logind drop-in that never-sleep writes and allow-sleep removes.
inline constexpr const char* logindDropIns = "/etc/systemd/logind.conf.d";
inline constexpr const char* keepAwakeDropIn = "90-folvia-keep-awake.conf";

// A login name as a user database may hold it, directory accounts included ("Ann.Lee",
// "ann@example.org"): 1 to 256 bytes, no control characters, no "/", no leading "-" (so no
// tool reads it as an option). The helper only ever acts for the name the user database gives
// the caller, so this check is about what may reach a command line at all.
bool validUserName(std::string_view name);
// Why `home` can't hold a music folder to share, or nothing: a home folder that is the root of
// the file system would let the folder lie anywhere.
std::optional<std::string> refuseHome(const std::string& home);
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
// folder must exist, be a directory owned by that user, lie inside the home folder (which
// refuseHome accepts), and be reached without any symbolic link (its real path is the path
// given).
std::optional<std::string> refuseFolder(const std::string& path, uid_t uid, const std::string& home);

}
