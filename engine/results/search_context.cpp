/*
 * Hands out the file-system readers of one search through two paths. While no found file system
 * has been added, every lookup falls back to OwnReader, which lazily makes one reader per family
 * over the context's own volume. Once AddFoundFileSystem has stored any reader, lookups match a
 * Cluster0Start against found_ instead, and the own reader is no longer returned.
 */
#include "engine/results/search_context.h"

namespace vos {

FileSystemReader* SearchContext::OwnReader() {
    const FileSystemKind kind = FileSystem();
    std::size_t family;
    // The families map to slots of own_: FAT12/16/32 share 0, exFAT is 1, NTFS is 2. Any other
    // kind returns null before the lock is taken.
    if (vos::IsFat(kind))
        family = 0;
    else if (kind == FileSystemKind::Exfat)
        family = 1;
    else if (kind == FileSystemKind::Ntfs)
        family = 2;
    else
        return nullptr;
    // Guards only the lazy creation in own_, so two callers asking at once get the same reader.
    // found_ is not covered by this lock.
    const std::lock_guard lock(ownMutex_);
    std::unique_ptr<FileSystemReader>& reader = own_[family];
    // The reader is made on the first request only. With no factory it stays null. A null from the
    // factory is tried again on the next call.
    if (!reader && readers_) reader = readers_(*this, kind);
    return reader.get();
}

SearchContext::ReaderSlot SearchContext::ReaderFor(const FolderNode& folder) {
    // With nothing found, the own reader is returned with an empty cluster0Start.
    if (found_.empty()) return {std::nullopt, OwnReader()};
    for (const FoundReader& f : found_)
        if (f.cluster0Start == folder.Cluster0Start) return {f.cluster0Start, f.reader.get()};
    // A folder whose Cluster0Start matches no found file system gets an empty slot, whose reader
    // is null.
    return {};
}

FileSystemReader* SearchContext::ReaderFor(std::optional<std::uint64_t> cluster0Start) {
    if (found_.empty()) return OwnReader();
    // A row without a Cluster0Start reads through the first file system that was added.
    if (!cluster0Start) return found_.front().reader.get();
    for (const FoundReader& f : found_)
        if (f.cluster0Start == *cluster0Start) return f.reader.get();
    return nullptr;
}

std::vector<SearchContext::ReaderSlot> SearchContext::RootReaders() {
    std::vector<ReaderSlot> slots;
    for (const FoundReader& f : found_) slots.push_back({f.cluster0Start, f.reader.get()});
    // The own reader is listed only when nothing was found. If it is null, the list is empty.
    if (found_.empty())
        if (FileSystemReader* own = OwnReader()) slots.push_back({std::nullopt, own});
    return slots;
}

void SearchContext::AddFoundFileSystem(std::uint64_t cluster0Start,
                                       std::unique_ptr<FileSystemReader> reader) {
    // A null reader is dropped, so found_ never holds null. A repeated cluster0Start is kept, and
    // the lookups return the earliest match.
    if (reader) found_.push_back({cluster0Start, std::move(reader)});
}

} // namespace vos
