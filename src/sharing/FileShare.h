#pragma once

#include "sharing/Command.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace folvia {

// One Samba user share as `net usershare info` lists it.
struct ShareRecord {
    std::string record;     // the share's name, by which later commands address it
    std::string smbName;    // the name SMB clients see: the same for a user share
    std::string path;       // the shared folder
    bool shared = false;    // Samba serves it (every listed user share is served while smbd runs)
    bool readOnly = false;  // no entry of its access list grants more than reading
    bool guest = false;     // "guest_ok=y"
    bool operator==(const ShareRecord&) const = default;
};

// One snapshot of this computer's SMB sharing as it concerns the music folder.
//
// Two facts of a Mac's sharing have no reading on Linux without root, so they are not here:
// whether the account can sign in over SMB (Samba's password database is root's) and whether
// the desktop's settings list the share (no desktop lists user shares in one place).
struct ShareStatus {
    std::optional<ShareRecord> share;    // the share of the music folder
    bool fileSharingOn = false;          // an SMB server accepts connections on this computer
    std::string userName;                // the current user's login name
    bool storeWritable = false;          // the app may write into the music folder
    std::vector<std::string> addresses;  // this computer's IPv4 addresses, preferred first
    // Minutes without use before the computer sleeps on power, 0 for never; none when the
    // desktop gives no answer, or keeps a setting the app can't read.
    std::optional<int> sleepMinutes;
    // The computer is kept awake by a setting the app can undo (GNOME's "nothing" on power, or
    // the helper's logind drop-in).
    bool keptAwake = false;
    // The desktop keeps a sleep setting of its own that the app neither reads nor changes.
    bool desktopKeepsSleep = false;
    std::set<std::string> namesInUse;  // every share name on this computer, lower-cased
    bool operator==(const ShareStatus&) const = default;
};

// Where the probes look and what they run; the defaults are the real system's, tests point
// them at fakes and temporary files.
struct ShareSystem {
    std::shared_ptr<CommandRunner> runner = SystemCommandRunner::shared();
    std::string smbHost = "127.0.0.1";
    uint16_t smbPort = 445;
    std::filesystem::path sambaConfig = "/etc/samba/smb.conf";
    // logind's configuration and its drop-in folders, later ones overriding earlier ones.
    std::vector<std::filesystem::path> logindConfigs = {"/etc/systemd/logind.conf", "/usr/lib/systemd/logind.conf.d",
                                                        "/etc/systemd/logind.conf.d"};
    // This computer's interfaces as (name, IPv4 address); the real list when empty.
    std::function<std::vector<std::pair<std::string, std::string>>()> interfaces;
    // The desktop session's names, as XDG_CURRENT_DESKTOP lists them ("ubuntu:GNOME"); empty
    // outside a desktop session.
    std::string desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toStdString();
};

// Who decides when this computer sleeps on its own: GNOME's power settings, logind (no desktop
// session, or a bare window manager), or a desktop with a power manager of its own whose
// setting the app neither reads nor changes (KDE, Xfce and the others).
enum class SleepKeeper { gnome,
                         logind,
                         desktop };

// How Samba's user shares and the desktop's sleep setting look from the app, and the changes
// the app makes to them. Reading never needs a password; every change to the system goes
// through the administrator helper (Admin.h), one prompt per action.
namespace FileShare {

inline constexpr const char* net = "/usr/bin/net";
inline constexpr const char* gsettings = "/usr/bin/gsettings";
inline constexpr const char* powerSchema = "org.gnome.settings-daemon.plugins.power";

// The user shares, sorted by name; empty when `net usershare info` fails.
std::vector<ShareRecord> shareRecords(CommandRunner& runner);
// Parses `net usershare info` output.
std::vector<ShareRecord> parseUserShares(const QString& text);
// The share sections of a Samba configuration file ("global" is not a share).
std::vector<std::string> configuredShares(const std::filesystem::path& config);
// Keeps the addresses a player can use, preferred first: not loopback or link-local, not of
// tunnels, bridges or containers; wired and wireless interfaces first.
std::vector<std::string> preferredAddresses(std::vector<std::pair<std::string, std::string>> interfaces);
std::vector<std::pair<std::string, std::string>> systemInterfaces();
SleepKeeper sleepKeeper(const ShareSystem& system);
// The sleep-on-power setting: GNOME's through gsettings, logind's idle action, or none for a
// desktop that keeps its own.
std::optional<int> sleepMinutes(const ShareSystem& system);
// Whether the computer is kept awake by a setting allowSleep can undo.
bool keptAwake(const ShareSystem& system);

// A fresh snapshot; blocks (several tools and a connect); never fails.
ShareStatus status(const std::filesystem::path& root, const ShareSystem& system);

// "Folvia", or "Folvia 2", "Folvia 3"… the first whose lower-cased form is not in use.
std::string newShareName(const std::set<std::string>& namesInUse);

// Shares the music folder read-only (Samba's server installed and started first), or sets the
// existing share's access again; one password prompt. Throws Admin::Cancelled or Admin::Failure.
void turnOn(const std::filesystem::path& root, const ShareStatus& current, CommandRunner& runner);
// Removes the music folder's share; one password prompt. Nothing when there is no share.
void turnOff(const ShareStatus& current, CommandRunner& runner);
// Stops the computer from sleeping on its own while on power: in GNOME's settings (the user's
// own, no prompt) or through logind's configuration (one password prompt). Throws
// Admin::Failure under a desktop whose setting the app can't change.
void neverSleep(const ShareSystem& system);
// Undoes neverSleep: GNOME's setting back to its default, or the logind drop-in removed.
void allowSleep(const ShareSystem& system);
// Lets the owner write the music folder again (mode 755, the folder itself only). Throws
// std::filesystem::filesystem_error.
void makeStoreWritable(const std::filesystem::path& root);

}

}
