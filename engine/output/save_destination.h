// Checks of the folder a save writes to: never the medium being recovered (writing there could
// overwrite what is being recovered), and a place where folders can be made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/user_prompts.h"

namespace vos {

inline constexpr const char* MsgSaveSameDrive =
    "Please select only different drive to save the recovered data. Saving data in same "
    "drive/volume (from which you are trying to recover data) may cause overwriting and your data "
    "may be lost forever.";
inline constexpr const char* MsgSaveInvalidDestination =
    "Invalid destination path. Please provide a valid location path to save the recovered data.";
inline constexpr const char* SaveTotalsBeforeFormat =
    "( Total selected recovered data to be saved : {} Files, {} Folders )";
inline constexpr const char* SaveTotalsAfterFormat =
    "( recovered saved data : {} Files, {} Folders )";

enum class DestinationCheck { Ok, SameDrive, Invalid };

// Whether `destination` may receive a save from `device` (a block device or an image file):
// SameDrive when it lies on that device (the disk or one of its partitions) or inside the image
// file's path; Invalid when it is empty, not a folder, or cannot be created. `sysfsRoot` is where
// block devices are described (tests use a fake tree).
DestinationCheck CheckSaveDestination(const std::filesystem::path& destination,
                                      const std::string& device,
                                      const std::string& sysfsRoot = "/sys");

// The message for a check that is not Ok.
const char* DestinationCheckMessage(DestinationCheck check);

// "( Total selected recovered data to be saved : 3 Files, 1 Folders )" and the "saved" form.
std::string SaveTotalsBefore(std::uint64_t files, std::uint64_t folders);
std::string SaveTotalsAfter(std::uint64_t files, std::uint64_t folders);

// The steps before a save, the same in every search: the information to read first ("Continue..."),
// the destination chooser, and the checks of the folder chosen against `device`. Returns the
// folder, or nullopt when the user stopped at a step or the folder was refused (its message was
// shown).
std::optional<std::filesystem::path>
AskSaveDestination(UserPrompts& prompts,
                   const std::function<std::optional<std::filesystem::path>()>& choose,
                   const std::string& device, const std::string& sysfsRoot = "/sys");

} // namespace vos
