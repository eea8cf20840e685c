/*
 * Chooses the path a saved file is written to when something already stands at its destination,
 * and builds the labels the save shows. PrepareSaveTarget reads and updates one SaveConflictState
 * per save, so an apply-to-all answer or a cancel decides every later conflict without asking,
 * while single answers ask again. FirstFreeRename counts up from the state's renameCounter through
 * RenameCandidate names until one names nothing on disk.
 */
#include "engine/output/save_target.h"

#include <fmt/format.h>

namespace vos {

std::filesystem::path RenameCandidate(const std::filesystem::path& destination, std::uint64_t n) {
    const std::string name = destination.filename().string();
    // The number goes before the last dot: "a.tar.gz" with n 3 gives "a.tar_qv_3.gz", and
    // ".bashrc" (dot at 0) gives "_qv_3.bashrc".
    const auto dot = name.rfind('.');
    const std::string number = "_qv_" + std::to_string(n);
    const std::string renamed =
        dot == std::string::npos ? name + number : name.substr(0, dot) + number + name.substr(dot);
    return destination.parent_path() / renamed;
}

std::filesystem::path FirstFreeRename(const std::filesystem::path& destination,
                                      std::uint64_t start) {
    std::error_code ec;
    for (std::uint64_t n = start;; ++n) {
        auto candidate = RenameCandidate(destination, n);
        // symlink_status looks at the entry itself, so a dangling link also counts as taken; the
        // loop has no upper bound.
        if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)))
            return candidate;
    }
}

std::optional<std::filesystem::path> PrepareSaveTarget(const std::filesystem::path& destination,
                                                       SaveConflictState& state,
                                                       ReplacePrompt* prompt) {
    std::filesystem::path target = destination;
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(destination, ec))) {
        // Single answers (Overwrite, Skip, Rename) left by an earlier file fall to the default
        // case and ask again.
        switch (state.answer) {
        case ReplaceAnswer::SkipAll:
            return std::nullopt;
        case ReplaceAnswer::RenameAll:
            target = FirstFreeRename(destination, state.renameCounter);
            break;
        case ReplaceAnswer::OverwriteAll:
            break;
        default: {
            // Without a prompt the file is skipped and the state is left untouched.
            if (!prompt) return std::nullopt;
            const auto proposed = FirstFreeRename(destination, state.renameCounter);
            const ReplaceChoice choice = prompt->AskReplace(destination, proposed);
            switch (choice.button) {
            case ReplaceButton::Overwrite:
                state.answer =
                    choice.applyToAll ? ReplaceAnswer::OverwriteAll : ReplaceAnswer::Overwrite;
                if (!choice.target.empty()) target = choice.target;
                break;
            case ReplaceButton::Rename:
                state.answer = choice.applyToAll ? ReplaceAnswer::RenameAll : ReplaceAnswer::Rename;
                target = choice.target.empty() ? proposed : choice.target;
                break;
            case ReplaceButton::Skip:
                state.answer = choice.applyToAll ? ReplaceAnswer::SkipAll : ReplaceAnswer::Skip;
                return std::nullopt;
            case ReplaceButton::Cancel:
                // Cancel also stores SkipAll, so any further call returns nullopt without asking.
                state.answer = ReplaceAnswer::SkipAll;
                state.cancelled = true;
                return std::nullopt;
            }
        }
        }
    }
    // Only a plain file is ever overwritten: a folder or a link in the way gets a rename name,
    // so nothing is written through a link.
    if (target == destination &&
        std::filesystem::exists(std::filesystem::symlink_status(target, ec)) &&
        !std::filesystem::is_regular_file(std::filesystem::symlink_status(target, ec)))
        target = FirstFreeRename(destination, state.renameCounter);
    // Reached only when a path is returned; skipped and cancelled files are not counted.
    ++state.filesSaved;
    return target;
}

std::string SavedFilesText(std::uint64_t saved, std::uint64_t total) {
    // Clamped: 12 saved of 10 shows "10 / 10".
    if (saved > total) saved = total;
    return fmt::format("{} / {}", saved, total);
}

std::string ShowSavePath(const std::string& path) {
    if (path.size() <= 70) return path;
    std::string out;
    out.reserve(path.size() + path.size() / 8);
    for (char c : path) {
        // A space is put before each separator: "/a/b" becomes " /a /b".
        if (c == '/') out.push_back(' ');
        out.push_back(c);
    }
    return out;
}

} // namespace vos
