/*
 * Makes and removes the temporary copies of recovered files opened for viewing, and hands a copy
 * to xdg-open. A TemporaryCopies keeps its folder and a counter; NextCopyPath checks the folder
 * before each copy and names it from the counter and the item's extension, and
 * CleanTemporaryCopies deletes the copies later. OpenWithShell runs the opener through
 * posix_spawnp or an injected runner and maps its exit status to an OpenResult, which
 * OpenResultMessage turns into text.
 */
#include "engine/output/temporary_copies.h"

#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the opener inherits this process's environment.
extern char** environ;

namespace vos {

TemporaryCopies::TemporaryCopies(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::filesystem::path TemporaryCopies::DefaultFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; the uid in the name keeps users' folders apart.
    const std::filesystem::path base = (tmp && *tmp) ? tmp : "/tmp";
    return base / ("vosterine-recovery-" + std::to_string(::getuid()));
}

std::string TemporaryCopies::CopyName(std::uint32_t counter, const std::string& itemName) {
    std::string ext;
    const auto dot = itemName.rfind('.');
    if (dot != std::string::npos) ext = itemName.substr(dot + 1);
    const auto first = ext.find_first_not_of(" \t");
    const auto last = ext.find_last_not_of(" \t");
    // Blanks are trimmed at both ends only: "a. j pg " gives "j pg", and an extension of only
    // blanks gives none.
    ext = first == std::string::npos ? "" : ext.substr(first, last - first + 1);
    // The extension comes from the medium: keep it to characters a file name can safely hold.
    std::string safe;
    for (char c : ext)
        if (c != '/' && c != '\0') safe.push_back(c);
    if (safe.size() > 32) safe.resize(32);
    // Counter 5 and "scan.png" give "JXN5.png".
    std::string name = "JXN" + std::to_string(counter);
    if (!safe.empty()) name += "." + safe;
    return name;
}

std::filesystem::path TemporaryCopies::NextCopyPath(const std::string& itemName) {
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    struct stat st {};
    // lstat does not follow a link, so a link standing at the folder's place fails the directory
    // test.
    if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return {}; // never write into a folder someone else prepared for us
    ::chmod(folder_.c_str(), 0700);
    // The counter advances only after the folder passes its check; the first copy is JXN0.
    const auto path = folder_ / CopyName(counter_++, itemName);
    std::filesystem::remove(path, ec);
    return path;
}

int TemporaryCopies::CleanTemporaryCopies() const {
    int deleted = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        // "JXN" may stand anywhere in the name, not only at its start.
        if (entry.is_directory(ec) || name.find("JXN") == std::string::npos) continue;
        if (std::filesystem::remove(entry.path(), ec)) ++deleted;
    }
    return deleted;
}

namespace {

int RunProgram(const std::string& program, const std::string& argument) {
    pid_t pid = 0;
    std::string p = program, a = argument;
    char* argv[] = {p.data(), a.data(), nullptr};
    // posix_spawnp searches PATH; a start failure and an exit by signal both come back as -1,
    // which OpenWithShell reports as Failed.
    if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

OpenResult OpenWithShell(const std::filesystem::path& path, const ProgramRunner& runner) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return OpenResult::DoesNotExist;
    const int status =
        runner ? runner("xdg-open", path.string()) : RunProgram("xdg-open", path.string());
    // xdg-open: 0 done, 3 no tool to open it, 4 the opener failed (nothing associated).
    if (status == 0) return OpenResult::Opened;
    if (status == 3 || status == 4) return OpenResult::NoProgram;
    return OpenResult::Failed;
}

std::string OpenResultMessage(OpenResult result) {
    switch (result) {
    case OpenResult::Opened:
        return {};
    case OpenResult::DoesNotExist:
        return MsgDoesNotExist;
    case OpenResult::NoProgram:
        return MsgNoProgramToOpen;
    case OpenResult::Failed:
        return "The file could not be opened: xdg-open is missing or failed.";
    }
    return {};
}

} // namespace vos
