#include "engine/deep/deep_log.h"

namespace vos {

RecoveryLogDocument BuildDeepRecoveryLogDocument(const DeepSearch& deep,
                                                 const LogDriveFacts& facts) {
    RecoveryLogDocument d = BuildRecoveryLogDocument(deep.ctx, facts, LogModeDeep);
    // The file system the range was searched as, which a Deep FAT log keeps in field 8.
    d.fileSystem = FileSystemName(deep.Request().fileSystem);
    // A Deep FAT log states the layout of the first file system found, whichever was read last.
    if (const FileSystemReader* first = deep.FoundFileSystemReader(0)) {
        d.params = first->Parameters();
        d.scanParams = first->Parameters();
        d.scanFileSystem = FileSystemName(first->Kind());
    }
    for (const FatFileSystemRow& row : deep.fat.fileSystems)
        d.foundFileSystems.push_back(row.Cells());
    for (const DeepDriveTableRow& row : deep.drives.rows) d.deepDriveRows.push_back(row.Cells());
    return d;
}

LogLoadResult LoadRecoveryLog(const std::filesystem::path& path, std::optional<SearchKind> dialog,
                              const DriveContext& drives, UserPrompts& prompts,
                              const SourceOpener& open, LoadedRecoveryLog& out) {
    const LogLoadResult result = OpenRecoveryLog(path, dialog, drives, prompts, open, out);
    const RecoveryLogDocument& doc = out.doc;
    // A log whose parameters were refused is not walked.
    if (out.device && doc.IsDeep() && out.problem.empty()) {
        // A Deep log comes back as a Deep search, so its found file systems list their folders.
        out.deep = std::make_unique<DeepSearch>(
            *out.device,
            DeepScanRequest{LoggedFileSystem(doc.fileSystem), doc.startSector, doc.endSector,
                            doc.propertiesStartSector, doc.propertiesEndSector});
        RestoreSearchResults(doc, out.deep->ctx);
        out.deep->ctx.selection.fileSystem = LoggedFileSystem(doc.scanFileSystem);
        for (const auto& cells : doc.foundFileSystems)
            out.deep->fat.fileSystems.push_back(FatFileSystemRow::FromCells(cells));
        for (const auto& cells : doc.deepDriveRows)
            out.deep->drives.rows.push_back(DeepDriveTableRow::FromCells(cells));
        if (out.deep->IsFat() || out.deep->IsExfat()) out.deep->AttachFoundFileSystems();
    }
    return result;
}

} // namespace vos
