/*
 * Drives the real Photo Search dialog step by step and checks that the thumbnail count matches the
 * number of carved files. Each prompt is answered automatically and marks the run as refused. The
 * image's disk is found by walking the drive tree. After the second "Next", a local event loop
 * runs until the carving pages report that the scan has finished and the thumbnail list has
 * nothing left waiting.
 */
#include "app/windows/scripted_search.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QTreeView>
#include <cstdio>
#include <functional>

#include "app/windows/carving_pages.h"
#include "app/windows/drive_page.h"
#include "app/windows/search_dialog.h"
#include "app/windows/thumbnail_list.h"

namespace vos::app {

int RunScriptedPhotoSearch(const ScriptedPhotoSearch& run) {
    QtPrompts prompts(nullptr);
    bool refused = false;
    // Any prompt prints its text, picks choice 0 and sets refused, so the step checks after each
    // PressNext fail the run.
    prompts.SetAnswerer(
        [&refused](PromptKind, const std::string& text, const std::vector<std::string>&) {
            std::fprintf(stderr, "vosterine-recovery: %s\n", text.c_str());
            refused = true;
            return 0;
        });
    DriveSources sources;
    sources.listRealDisks = false;
    sources.images = {QFileInfo(run.image).absoluteFilePath().toStdString()};
    SearchDialog dialog(SearchKind::Photo, prompts, sources, nullptr);
    prompts.SetWindow(&dialog);
    dialog.resize(920, 640);
    dialog.show();
    if (!dialog.Start()) return 1;

    DriveTreeModel& model = dialog.Page()->Model();
    QModelIndex disk;
    // Depth-first walk that stops at the first row whose shown text contains "(Disk"; the loop
    // condition also ends each sibling loop once a disk is found.
    std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
        for (int r = 0; r < model.rowCount(parent) && !disk.isValid(); ++r) {
            const QModelIndex i = model.index(r, 0, parent);
            if (model.data(i, Qt::DisplayRole).toString().contains("(Disk")) disk = i;
            visit(i);
        }
    };
    visit({});
    if (!disk.isValid()) {
        std::fprintf(stderr, "vosterine-recovery: the image's disk is not in the drive tree\n");
        return 1;
    }
    dialog.Page()->Tree()->setCurrentIndex(disk);
    dialog.PressNext();
    CarvingPages* pages = dialog.Carving();
    // Step 1 means the drive page handed over to the carving pages; any other step means Next or
    // Enter did not go on.
    if (refused || pages->Step() != 1) return 1;
    pages->Destination()->setText(run.destination);
    pages->Thorough()->setChecked(run.thorough);

    int carved = 0;
    QObject::connect(&pages->Session(), &CarvingSession::FileCarved, &dialog,
                     [&carved](const CarvedFileInfo& f) {
                         // Entries marked as stopping are not counted as carved files.
                         if (!f.stopping) ++carved;
                     });
    QEventLoop loop;
    bool finished = false;
    QObject::connect(pages, &CarvingPages::ScanFinished, &loop, [&] { finished = true; });
    QTimer poll;
    ThumbnailList* list = pages->Thumbnails();
    // ScanFinished can come before the last thumbnails are decoded and flushed, so the 20 ms poll
    // also waits until Waiting (given minus shown) reaches 0.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (finished && list->Waiting() == 0) loop.quit();
    });
    poll.start(20);
    dialog.PressNext();
    if (refused || pages->Step() != 2) return 1;
    loop.exec();
    const qint64 shown = list->Model().Total();
    std::printf("thumbnails %lld, files %d\n", static_cast<long long>(shown), carved);
    // Returns 0 only when the model's total equals the carved count; for example, 12 thumbnails
    // against 12 files gives 0, and 11 against 12 gives 1.
    return shown == carved ? 0 : 1;
}

} // namespace vos::app
