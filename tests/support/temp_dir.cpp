/*
 * Provides the temporary test folder and small file and shell helpers built on POSIX popen and
 * mkdtemp.
 */
#include "support/temp_dir.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>

namespace vos::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "vostest-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder, which is why the path is taken
    // from templ afterwards.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Saved trees may hold read-only folders; make them writable so they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Only stdout reaches the pipe; stderr is not captured.
int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    std::string out;
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    const int status = ::pclose(pipe);
    if (output) *output = out;
    // Returns -1 when popen fails or the command did not exit normally, for example when killed by
    // a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Sha256OfFile(const std::filesystem::path& path) {
    std::string out;
    RunCommand("sha256sum '" + path.string() + "'", &out);
    // The first 64 characters of sha256sum's output are the hex digest; a failed command yields an
    // empty string.
    return out.substr(0, 64);
}

} // namespace vos::test
