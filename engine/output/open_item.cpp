/*
 * Opening a listing row either selects a folder or makes and opens a temporary copy of a file. A
 * folder row, marked by its flag or a type ending in "Folder", is looked up in the result tree by
 * locator. A file row is extracted with save off into the next temporary copy path, through the
 * reader the row was listed from. The copy is then passed to the shell opener, and a failure's
 * message goes to the prompts.
 */
#include "engine/output/open_item.h"

namespace vos {
namespace {

// An `end` longer than `s` is never a suffix, and an empty `end` always is.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

} // namespace

OpenItemOutcome OpenRecoveredItem(SearchContext& ctx, const ListingRow& row,
                                  TemporaryCopies& copies, UserPrompts& prompts,
                                  const ProgramRunner& runner) {
    OpenItemOutcome out;
    const std::string type = row.Type();
    if (row.isFolder || EndsWith(type, "Folder") || EndsWith(type, "FOLDER")) {
        out.selectFolder = ctx.tree.FindNode(row.locator);
        out.result = out.selectFolder == NoTreeNode ? OpenItemResult::Nothing
                                                    : OpenItemResult::FolderSelected;
        return out;
    }
    // A type that ends in no file spelling returns Nothing with an empty copy path.
    if (!(EndsWith(type, "file") || EndsWith(type, "FILE") || EndsWith(type, "File"))) return out;
    // A Deep FAT result holds several file systems: the row is read through the one it was
    // listed from.
    FileSystemReader* reader = ctx.ReaderFor(row);
    // SPC of zero means no cluster size, so no content could be located.
    if (!reader || reader->Parameters().SPC == 0) return out;
    out.copy = copies.NextCopyPath(row.Name);
    // An empty path means no temporary folder is available.
    if (out.copy.empty()) return out;
    ExtractionRequest req;
    req.destination = out.copy;
    req.displayName = row.Name;
    req.size = row.sizeBytes;
    req.locator = row.locator;
    req.save = false;
    ExtractionControl control;
    reader->Extract(req, control);
    const OpenResult opened = OpenWithShell(out.copy, runner);
    if (opened == OpenResult::Opened) {
        out.result = OpenItemResult::Opened;
    } else {
        prompts.ShowMessage(OpenResultMessage(opened));
        out.result = OpenItemResult::NotOpened;
    }
    return out;
}

} // namespace vos
