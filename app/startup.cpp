/*
 * Runs the start-up steps that come before the main window: it unquotes a command-line path,
 * checks that the definition files open, classifies a log by its head, builds the drive sources
 * from environment overrides, finds the user's data folder and registers the log type.
 * Registration builds the desktop entry for the running executable and compares it with the one on
 * disk. Only when they differ, or the MIME package is missing, does it rewrite the MIME package,
 * the entry and the icon, each through a temporary file and a rename, and then optionally run the
 * desktop tools. The built-in files come from the Qt resource system, which InitResources
 * registers.
 */
#include "app/startup.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/carving/definitions.h"
#include "engine/log/log_format.h"

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in this global function and
// InitResources calls it from within vos::app.
static void InitAppResources() {
    Q_INIT_RESOURCE(app);
}

namespace vos::app {

void InitResources() {
    InitAppResources();
}

// Trimming comes first, so quotes inside surrounding blanks are still found. Each end loses one
// quote independently: "  \"/a\" " gives /a, and "\"/a" also gives /a.
QString TrimCommandLinePath(const QString& text) {
    QString path = text.trimmed();
    if (path.startsWith(u'"')) path.remove(0, 1);
    if (path.endsWith(u'"')) path.chop(1);
    return path;
}

// The files are tried in the listed order and the first failure ends the loop. Only whether each
// file opens is checked; its contents are not read, and it is closed at once.
std::optional<std::string> CheckDataFiles(const std::filesystem::path& dataDir) {
    for (const char* name : {PhotoGeneralFile, PhotoAdvancedFile, VideoGeneralFile,
                             VideoAdvancedFile, SignatureGeneralFile, SignatureAdvancedFile}) {
        const std::filesystem::path path = dataDir / name;
        // errno is cleared so that a failed fopen that sets no errno reports ENOENT rather than a
        // value left over from an earlier call.
        errno = 0;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) {
            DefinitionError error{path, errno != 0 ? errno : ENOENT};
            return error.Message();
        }
        std::fclose(f);
    }
    return std::nullopt;
}

// An unopenable file gives CannotOpen. A head that does not read back as Ok gives Invalid, and so
// does any mode other than the basic and deep ones.
CommandLineLog ClassifyCommandLineLog(const std::filesystem::path& path) {
    std::optional<RecoveryLogReader> reader = RecoveryLogReader::Open(path);
    if (!reader) return CommandLineLog::CannotOpen;
    RecoveryLogDocument doc;
    if (reader->ReadHead(doc) != RecoveryLogReader::HeadResult::Ok) return CommandLineLog::Invalid;
    if (doc.mode == LogModeBasic) return CommandLineLog::Basic;
    if (doc.mode == LogModeDeep) return CommandLineLog::Deep;
    return CommandLineLog::Invalid;
}

// A variable overrides its root whenever it is set, even to an empty value; roots whose variables
// are unset keep the DriveSources defaults.
DriveSources AppDriveSources(const std::vector<std::string>& images) {
    DriveSources s;
    if (const char* sysfs = std::getenv("VOS_SYSFS_ROOT")) s.roots.sysfs = sysfs;
    if (const char* mounts = std::getenv("VOS_MOUNTINFO")) s.roots.mountinfo = mounts;
    if (const char* dev = std::getenv("VOS_DEV_ROOT")) s.roots.dev = dev;
    if (const char* udev = std::getenv("VOS_UDEV_ROOT")) s.roots.udevData = udev;
    s.images = images;
    return s;
}

// qgetenv returns empty for an unset variable, so with XDG_DATA_HOME empty and HOME unset the
// result is the relative path .local/share.
std::filesystem::path UserDataHome() {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    if (!xdg.isEmpty()) return std::filesystem::path(xdg.toStdString());
    return std::filesystem::path(qgetenv("HOME").toStdString()) / ".local" / "share";
}

namespace {

// A name that cannot be opened gives empty bytes, and the callers write those as an empty file.
QByteArray Resource(const char* name) {
    QFile f(QStringLiteral(":/vosterine/") + QString::fromUtf8(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An error from create_directories is ignored here; the ofstream open then fails and the function
// returns false. Writing to "<path>.tmp" and renaming it replaces the target in one step. The
// inner block ends the stream, which flushes it, before the rename.
bool WriteWhole(const std::filesystem::path& path, const QByteArray& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(bytes.constData(), bytes.size());
        if (!out) return false;
    }
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

// A missing file reads as an empty string, so it differs from any non-empty entry built from the
// resource.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

Registration RegisterLogFileType(const std::filesystem::path& executable,
                                 const std::filesystem::path& dataHome, bool runTools) {
    Registration r;
    const auto desktopPath = dataHome / "applications" / DesktopEntryName;
    const auto mimePath = dataHome / "mime" / "packages" / "vosterine-recovery.xml";
    const auto iconPath =
        dataHome / "icons" / "hicolor" / "scalable" / "apps" / "vosterine-recovery.svg";
    // The entry points at the program that ran last, as the association always did.
    QByteArray desktop = Resource("vosterine-recovery.desktop");
    const QByteArray exec = QByteArray("Exec=\"") + QByteArray::fromStdString(executable.string()) +
                            QByteArray("\" %f");
    desktop.replace("Exec=vosterine-recovery %f", exec);
    // The entry on disk is compared byte for byte. A different executable path changes the Exec
    // line and so forces a rewrite.
    if (std::filesystem::exists(mimePath) && ReadText(desktopPath) == desktop.toStdString())
        return r;
    // written is set before any write, so a failure reports both written and failed.
    r.written = true;
    // The files are written in this order and the chain stops at the first failure, leaving the
    // later files unwritten.
    if (!WriteWhole(mimePath, Resource("vosterine-recovery.xml")) ||
        !WriteWhole(desktopPath, desktop) ||
        !WriteWhole(iconPath, Resource("vosterine-recovery.svg"))) {
        r.failed = true;
        return r;
    }
    // update-mime-database runs and is waited for, while xdg-mime is started detached so start-up
    // does not wait on it. Each tool is skipped when it is not on PATH, and neither exit status is
    // looked at.
    if (runTools) {
        const QString updater = QStandardPaths::findExecutable("update-mime-database");
        if (!updater.isEmpty())
            QProcess::execute(updater, {QString::fromStdString((dataHome / "mime").string())});
        const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
        if (!xdgMime.isEmpty())
            QProcess::startDetached(xdgMime, {"default", DesktopEntryName, LogMimeType});
    }
    return r;
}

} // namespace vos::app
