// vosterine-recovery: the desktop program. Checks its definition files, loads the photo
// definitions, registers ".VKD" logs with the desktop, and runs the main window; a log path on
// the command line opens straight into its search.
#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include "app/startup.h"
#include "app/windows/main_window.h"
#include "app/windows/scripted_search.h"
#include "app/windows/window_texts.h"
#include "engine/carving/definitions.h"
#include "engine/output/temporary_copies.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Registered before the icon below, which is read from the resource path.
    vos::app::InitResources();
    QApplication::setApplicationName("vosterine-recovery");
    QApplication::setApplicationVersion(VOS_VERSION);
    QApplication::setDesktopFileName("vosterine-recovery");
    QApplication::setWindowIcon(QIcon(":/vosterine/vosterine-recovery.svg"));

    QCommandLineParser parser;
    parser.setApplicationDescription(vos::app::ProductName);
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption image("image", "Adds a disk image to the drives as a removable disk.",
                                   "PATH");
    const QCommandLineOption noRegister(
        "no-register", "Does not register .VKD recovery logs with the desktop at start.");
    // Benchmarks and smoke runs: Photo Search through its windows on IMAGE, then the program ends.
    const QCommandLineOption photoSearch("photo-search",
                                         "Runs Photo Search on a disk image through its windows "
                                         "and exits (for benchmarks).",
                                         "IMAGE");
    const QCommandLineOption dest("dest", "The destination folder of --photo-search.", "DIR");
    const QCommandLineOption noThorough("no-thorough", "--photo-search: the general pass only.");
    parser.addOption(image);
    parser.addOption(noRegister);
    parser.addOption(photoSearch);
    parser.addOption(dest);
    parser.addOption(noThorough);
    parser.addPositionalArgument("log", "A recovery log (.VKD) to open.", "[FILE.VKD]");
    // process() handles --help and --version itself and ends the program on an unknown option.
    parser.process(app);

    const auto message = [](const QString& text) {
        QMessageBox box(QMessageBox::Information, QString::fromUtf8(vos::app::MessageTitle), text,
                        QMessageBox::Ok);
        box.exec();
    };
    const std::filesystem::path dataDir = vos::FindDataDirectory();
    // CheckDataFiles yields the message for a missing file; it is shown and the program ends with
    // 0.
    if (const auto missing = vos::app::CheckDataFiles(dataDir)) {
        message(QString::fromStdString(*missing));
        return 0;
    }
    vos::CarvingDefinitions definitions(dataDir);
    vos::DefinitionError error;
    // The advanced file is tried only after the general one loaded; the first failure's message is
    // shown and the program ends with 0.
    if (!definitions.LoadDefinitionFile(vos::PhotoGeneralFile, vos::KindGeneral, error) ||
        !definitions.LoadDefinitionFile(vos::PhotoAdvancedFile, vos::KindAdvance, error)) {
        message(QString::fromStdString(error.Message()));
        return 0;
    }
    // The scripted search runs before log registration and the main window, and its result is the
    // exit code.
    if (parser.isSet(photoSearch))
        return vos::app::RunScriptedPhotoSearch(
            {parser.value(photoSearch), parser.value(dest), !parser.isSet(noThorough)});
    // Either the option or a non-empty VOS_NO_REGISTER skips registration; a failure only shows a
    // message and start-up goes on.
    if (!parser.isSet(noRegister) && qEnvironmentVariableIsEmpty("VOS_NO_REGISTER")) {
        const auto r = vos::app::RegisterLogFileType(
            QApplication::applicationFilePath().toStdString(), vos::app::UserDataHome());
        if (r.failed) message(QString::fromUtf8(vos::app::MsgRegistryKeyFailed));
    }

    std::vector<std::string> images;
    // Paths are made absolute against the current directory before they reach the drive sources.
    for (const QString& p : parser.values(image))
        images.push_back(QFileInfo(p).absoluteFilePath().toStdString());
    // Declared before the window, so it outlives the window that keeps its address.
    vos::TemporaryCopies copies;
    vos::app::MainWindowOptions options;
    options.sources = vos::app::AppDriveSources(images);
    options.temporaryCopies = &copies;
    options.exitProgram = [&copies] {
        copies.CleanTemporaryCopies();
        QApplication::exit(0);
    };
    vos::app::MainWindow window(std::move(options));
    window.show();

    const QStringList positional = parser.positionalArguments();
    // The positional words are joined with spaces so that an unquoted path containing spaces
    // arrives whole before it is trimmed.
    const QString logPath =
        positional.isEmpty() ? QString() : vos::app::TrimCommandLinePath(positional.join(' '));
    if (!logPath.isEmpty())
        QTimer::singleShot(0, &window, [&window, logPath] { window.OpenCommandLineLog(logPath); });
    const int code = QApplication::exec();
    // Cleaned again here for exits that did not go through exitProgram.
    copies.CleanTemporaryCopies();
    return code;
}
