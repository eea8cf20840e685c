// What the program does before its main window opens: the recovery-log path of the command line,
// the presence of the six definition files, the photo definitions, the classification of a log
// given on the command line, and the registration of ".VKD" logs with the desktop (a shared-mime-
// info type and a desktop entry in the user's data folder), so a double-click opens the program.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/discovery/drive_context.h"

namespace vos::app {

// Makes the program's built-in files (icon, desktop entry, MIME type) available; call once.
void InitResources();

// The command-line text trimmed, then a leading and a trailing double quote removed.
QString TrimCommandLinePath(const QString& text);

// Opens each of the six definition files of `dataDir` in order; the message for the first one
// that cannot be read ("Couldn't open source file: " and the reason), or nothing when all can.
std::optional<std::string> CheckDataFiles(const std::filesystem::path& dataDir);

enum class CommandLineLog { CannotOpen, Invalid, Basic, Deep };
// Reads the head of a log: its magic and its search mode (1 Basic, 2 Deep; anything else is
// invalid, as is a wrong magic).
CommandLineLog ClassifyCommandLineLog(const std::filesystem::path& path);

struct Registration {
    bool written = false; // the files were (re)written
    bool failed = false;  // a file could not be written
};
// Registers the log type for `executable` below `dataHome` (the XDG data folder) when it is not
// registered for it yet, then asks update-mime-database and xdg-mime to take it (when installed).
Registration RegisterLogFileType(const std::filesystem::path& executable,
                                 const std::filesystem::path& dataHome, bool runTools = true);
// $XDG_DATA_HOME, or ~/.local/share.
std::filesystem::path UserDataHome();

// The drive tree's sources: the machine's removable disks and volumes (from /sys and
// /proc/self/mountinfo, or VOS_SYSFS_ROOT, VOS_MOUNTINFO, VOS_DEV_ROOT, VOS_UDEV_ROOT when set, as
// the command line reads them) and the disk images given with --image.
DriveSources AppDriveSources(const std::vector<std::string>& images);

inline constexpr const char* LogMimeType = "application/x-vosterine-recovery-log";
inline constexpr const char* DesktopEntryName = "vosterine-recovery.desktop";

} // namespace vos::app
