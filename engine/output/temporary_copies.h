// Copies of recovered files made for opening them: named "JXN<n>.<ext>" in the program's own
// private temporary folder, handed to the desktop's opener, and deleted when the program ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace vos {

inline constexpr const char* MsgDoesNotExist = "Does not exist.";
inline constexpr const char* MsgNoProgramToOpen =
    "No program is set to open this kind of file. Choose a program with your file manager's "
    "\"Open With\", or save the file and open it from there.";
inline constexpr const char* StatusOpeningFile = "Opening File : ";
inline constexpr const char* StatusPleaseWait = "This may take a while, Please wait...";

class TemporaryCopies {
public:
    // `folder` defaults to $TMPDIR/vosterine-recovery-<uid>/, which only this user can enter.
    explicit TemporaryCopies(std::filesystem::path folder = DefaultFolder());
    static std::filesystem::path DefaultFolder();

    // "JXN<counter>.<ext>" from the item's extension (leading dot and blanks removed), or
    // "JXN<counter>" without one.
    static std::string CopyName(std::uint32_t counter, const std::string& itemName);

    // The path for the next copy: creates the folder (mode 0700), advances the counter and removes
    // an old copy of the same name. Empty when the folder cannot be made.
    std::filesystem::path NextCopyPath(const std::string& itemName);

    std::uint32_t OpenCounter() const { return counter_; }
    const std::filesystem::path& Folder() const { return folder_; }

    // Deletes the files of the private folder whose names contain "JXN" (not hidden ones, not
    // sub-folders); nothing outside the folder is touched. Returns how many were deleted.
    int CleanTemporaryCopies() const;

private:
    std::filesystem::path folder_;
    std::uint32_t counter_ = 0;
};

enum class OpenResult { Opened, DoesNotExist, NoProgram, Failed };

// Runs a program with arguments and returns its exit status (-1 when it could not be started).
using ProgramRunner = std::function<int(const std::string& program, const std::string& argument)>;

// Hands `path` to the desktop (xdg-open). DoesNotExist when there is no such file; NoProgram when
// the opener says nothing can open it. The runner is injectable for tests.
OpenResult OpenWithShell(const std::filesystem::path& path, const ProgramRunner& runner = {});

// The text for an OpenResult that is not Opened.
std::string OpenResultMessage(OpenResult result);

} // namespace vos
