/*
 * Implements the result model: the scan tables and their text forms, the folder tree with its
 * lookup index, folder listings, and date and time texts. DirectoryTable sorts and binary-searches
 * its rows by ids cut to signed 32 bits. NtfsFileTable appends rows to a deque and threads the
 * rows of each parent number into a singly linked chain. ResultTree keeps nodes in a vector
 * addressed by handle minus one; each folder node points into NodeList, and a (cluster0Start,
 * self) hash map stops a folder from being placed twice. FolderListing turns FolderNodes and
 * reader rows into ListingRows whose texts are formatted only when asked.
 */
#include "engine/results/item_model.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <ctime>
#include <fmt/format.h>
#include <limits>

#include "engine/core/text_parse.h"
#include "engine/results/file_types.h"
#include "engine/text/basic_messages.h"

namespace vos {
namespace {

std::string Dec(std::uint64_t v) {
    return std::to_string(v);
}

// Keeps the low 32 bits and reads them as signed: 0xFFFFFFFF becomes -1 and 0x100000005 becomes 5,
// so ids that differ only above bit 31 compare equal.
std::int32_t AsI32(std::uint64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

const char* const MonthNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                    "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The day is zero-padded to two digits and the year is printed unpadded: (5, 1, 2013) gives
// "05-JAN-2013". A month outside 1..12 prints "ERR" instead of indexing past MonthNames.
std::string DateText(unsigned day, unsigned month, long long year) {
    const char* mon = (month >= 1 && month <= 12) ? MonthNames[month - 1] : "ERR";
    return fmt::format("{:02d}-{}-{}", day, mon, year);
}

std::string TimeText(unsigned h, unsigned m, unsigned s) {
    return fmt::format("{:02d}:{:02d}:{:02d}", h, m, s);
}

// Each row's cells are joined by tabs, and every row, the last included, ends with a newline; no
// rows give an empty string.
template <typename Row> std::string JoinRows(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& r : rows) {
        const auto cells = r.Cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i) out += '\t';
            out += cells[i];
        }
        out += '\n';
    }
    return out;
}

// Half-interval search over rows ordered by `key` as signed 32-bit, the same order SortBySelf and
// SortByParent produce. With duplicate keys it returns whichever equal row it meets first, not
// necessarily the earliest. An empty table sets hi to -1, so the loop is skipped and the result is
// -1.
template <typename Key>
std::ptrdiff_t BinarySearch(const std::vector<DirectoryRow>& rows, std::uint64_t id, Key key) {
    std::ptrdiff_t lo = 0, hi = static_cast<std::ptrdiff_t>(rows.size()) - 1;
    const std::int32_t want = AsI32(id);
    while (lo <= hi) {
        const std::ptrdiff_t mid = lo + (hi - lo) / 2;
        const std::int32_t v = AsI32(key(rows[static_cast<std::size_t>(mid)]));
        if (v == want) return mid;
        if (v < want)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

} // namespace

// The Deleted cell is "1" or empty, and the twelfth cell is empty when Cluster0Start is absent, so
// rows outside Deep searches still have twelve cells.
std::vector<std::string> DirectoryRow::Cells() const {
    return {Name,        Dec(sector),        Dec(self),
            Dec(parent), Dec(date),          Dec(time),
            Dec(size),   Dec(attr),          sysID,
            Type,        Deleted ? "1" : "", Cluster0Start ? Dec(*Cluster0Start) : std::string()};
}

const std::vector<std::string>& DirectoryTable::Headings() {
    static const std::vector<std::string> h = {"Name",  "sector", "self",    "parent",
                                               "date",  "time",   "size",    "attr",
                                               "sysID", "Type",   "Deleted", "Cluster0Start"};
    return h;
}

// A stable sort keeps rows with equal ids in the order the scan found them.
void DirectoryTable::SortBySelf() {
    std::stable_sort(rows.begin(), rows.end(), [](const DirectoryRow& a, const DirectoryRow& b) {
        return AsI32(a.self) < AsI32(b.self);
    });
}

void DirectoryTable::SortByParent() {
    std::stable_sort(rows.begin(), rows.end(), [](const DirectoryRow& a, const DirectoryRow& b) {
        return AsI32(a.parent) < AsI32(b.parent);
    });
}

std::ptrdiff_t DirectoryTable::BinarySearchSelf(std::uint64_t id) const {
    return BinarySearch(rows, id, [](const DirectoryRow& r) { return r.self; });
}

std::ptrdiff_t DirectoryTable::BinarySearchParent(std::uint64_t id) const {
    return BinarySearch(rows, id, [](const DirectoryRow& r) { return r.parent; });
}

std::string DirectoryTable::ToText() const {
    return JoinRows(rows);
}

std::string NtfsFileRow::SectorCell() const {
    // The trailing bar is part of the form ParseNtfsSectorCell reads back: parent 5 and sector
    // 81920 give "5|81920|".
    return Dec(parentNumber) + "|" + Dec(recordSector) + "|";
}

const std::vector<std::string>& NtfsFileTable::Headings() {
    static const std::vector<std::string> h = {"Sector", "name", "size", "date", "time", "type"};
    return h;
}

// Links the new row at the tail of its parent's chain. Example: rows of parent 5 added at indexes
// 0 and 3 leave chain {first 0, last 3} with rows_[0].nextOfParent = 3. Indexes stop below
// EndOfChain because that value marks a chain's end.
std::size_t NtfsFileTable::Add(NtfsFileRow row) {
    if (rows_.size() >= EndOfChain) return NoRow;
    const auto index = static_cast<std::uint32_t>(rows_.size());
    row.nextOfParent = EndOfChain;
    // operator[] creates a chain with both ends at EndOfChain for a parent seen for the first
    // time, which the test below treats as empty.
    Chain& chain = byParent_[row.parentNumber];
    if (chain.last == EndOfChain)
        chain.first = index;
    else
        rows_[chain.last].nextOfParent = index;
    chain.last = index;
    rows_.push_back(std::move(row));
    return index;
}

// loggedCells_ is keyed by row index, so it must be emptied with the rows; otherwise old cells
// would attach to new rows at the same indexes.
void NtfsFileTable::Clear() {
    rows_.clear();
    byParent_.clear();
    loggedCells_.clear();
}

// Follows nextOfParent from the chain's first row. A parent with no rows gives an empty vector.
std::vector<std::size_t> NtfsFileTable::RowsOf(std::uint32_t parent) const {
    std::vector<std::size_t> out;
    auto it = byParent_.find(parent);
    if (it == byParent_.end()) return out;
    for (std::uint32_t i = it->second.first; i != EndOfChain; i = rows_[i].nextOfParent)
        out.push_back(i);
    return out;
}

// The order is that of unordered_map iteration, neither sorted nor the order the parents were
// first seen.
std::vector<std::uint32_t> NtfsFileTable::Parents() const {
    std::vector<std::uint32_t> out;
    out.reserve(byParent_.size());
    for (const auto& entry : byParent_) out.push_back(entry.first);
    return out;
}

// A second call for the same row replaces the cells stored before.
void NtfsFileTable::SetLoggedCells(std::size_t i, std::string sizeCell, std::string timeCell) {
    loggedCells_[i] = {std::move(sizeCell), std::move(timeCell)};
}

// The size cell is empty unless sizeCell is set. The time cell is empty unless cells were logged,
// and logged cells replace both size and time. The sixth cell, headed "type", carries the parent
// number.
std::vector<std::string> NtfsFileTable::Cells(std::size_t i) const {
    const NtfsFileRow& row = rows_[i];
    std::string size = row.sizeCell ? Dec(row.size) : std::string();
    std::string time;
    if (auto it = loggedCells_.find(i); it != loggedCells_.end()) {
        size = it->second.first;
        time = it->second.second;
    }
    return {row.SectorCell(), row.nameCell ? row.name : std::string(),
            std::move(size),  Dec(row.date),
            std::move(time),  Dec(row.parentNumber)};
}

std::string NtfsFileTable::ToText() const {
    std::string out;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const auto cells = Cells(i);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            if (c) out += '\t';
            out += cells[c];
        }
        out += '\n';
    }
    return out;
}

// "37|81920|" gives parent 37 and sector 81920. An empty first or second field is refused, and
// anything after the second bar is ignored.
bool ParseNtfsSectorCell(const std::string& cell, std::uint64_t& parent, std::uint64_t& sector) {
    const auto bar1 = cell.find('|');
    if (bar1 == std::string::npos || bar1 == 0) return false;
    const auto bar2 = cell.find('|', bar1 + 1);
    if (bar2 == std::string::npos || bar2 == bar1 + 1) return false;
    // Digits too many for 64 bits read as the largest value: the record then lies beyond any
    // medium and is refused, where wrapping around would land it on a real sector.
    auto parse = [](std::string_view s, std::uint64_t& out) {
        out = 0;
        // Only digits are accepted: a sign, a space or a hex form makes the whole cell fail. `out`
        // is reset to 0 first, so a refused field leaves 0.
        if (s.find_first_not_of("0123456789") != std::string_view::npos) return false;
        out = ParseUnsigned<std::uint64_t>(s).value_or(std::numeric_limits<std::uint64_t>::max());
        return true;
    };
    const std::string_view text(cell);
    return parse(text.substr(0, bar1), parent) &&
           parse(text.substr(bar1 + 1, bar2 - bar1 - 1), sector);
}

// Handle 1 is always nodes_[0]. When a first node exists with other text it is renamed to Root
// rather than pushed aside. A new Root has no parent, no FolderNode (folder -1), and starts
// expanded.
TreeHandle ResultTree::EnsureRoot() {
    if (nodes_.empty() || nodes_[0].text != RootNodeText) {
        if (nodes_.empty()) {
            nodes_.push_back(Node{RootNodeText, NoTreeNode, {}, -1, true});
        } else {
            nodes_[0].text = RootNodeText;
        }
    }
    return 1;
}

TreeHandle ResultTree::AddFolderNode(TreeHandle parentNode, const std::string& name,
                                     std::uint64_t self, std::uint64_t date, std::uint64_t time,
                                     std::uint32_t parent, std::uint32_t deleted,
                                     std::uint64_t cluster0Start, bool loadingLog) {
    // A parent handle of 0 or beyond the node count falls back to Root. A handle equal to
    // nodes_.size() is the last node and stays valid, since handles start at 1.
    if (parentNode == NoTreeNode || nodes_.empty() || parentNode > nodes_.size())
        parentNode = EnsureRoot();
    if (!loadingLog) {
        // A folder already placed for this file system returns its earlier node and records it as
        // the last placed, so repeated finds add no duplicate node or FolderNode.
        auto it = index_.find({cluster0Start, self});
        if (it != index_.end()) {
            lastPlaced_ = {self, it->second};
            return it->second;
        }
    }
    // Handles are 1-based, so the new node will sit at nodes_[h - 1]. With Root alone, size() is 1
    // and the first folder gets handle 2.
    const TreeHandle h = nodes_.size() + 1;
    Node n;
    n.text = name;
    n.parent = parentNode;
    // The index the FolderNode pushed at the end will take; nodes_ and nodeList_ must grow in step
    // for Folder() to find it.
    n.folder = static_cast<std::ptrdiff_t>(nodeList_.size());
    nodes_.push_back(std::move(n));
    // The parent is reached by index after the push, because push_back may have moved every node.
    nodes_[parentNode - 1].children.push_back(h);
    if (!loadingLog) {
        treeIndex_.emplace_back(self, h);
        index_.emplace(std::pair{cluster0Start, self}, h);
    }
    lastPlaced_ = {self, h};
    FolderNode f;
    f.Name = name;
    f.TreeNode = h;
    // FolderNode keeps self as 32 bits, while index_ was keyed above by the full 64-bit value.
    f.self = static_cast<std::uint32_t>(self);
    f.parent = parent;
    f.date = date;
    f.time = time;
    f.Deleted = deleted;
    f.Cluster0Start = cluster0Start;
    nodeList_.push_back(std::move(f));
    return h;
}

// emplace fails for a key already present, so the first FolderNode in NodeList order keeps each
// key, and only that one enters treeIndex_. This gives the same winner as placing the folders one
// by one.
void ResultTree::RebuildIndex() {
    treeIndex_.clear();
    index_.clear();
    for (const FolderNode& f : nodeList_)
        if (index_.emplace(std::pair{f.Cluster0Start, std::uint64_t{f.self}}, f.TreeNode).second)
            treeIndex_.emplace_back(f.self, f.TreeNode);
}

TreeHandle ResultTree::FindNode(std::uint64_t self, std::uint64_t cluster0Start) const {
    auto it = index_.find({cluster0Start, self});
    return it == index_.end() ? NoTreeNode : it->second;
}

// Compares with std::string's operator<, byte by byte, so "Zeta" sorts before "alpha". The stable
// sort keeps equal names in the order placed.
void ResultTree::SortChildrenByName(TreeHandle node) {
    if (node == NoTreeNode || node > nodes_.size()) return;
    auto& children = nodes_[node - 1].children;
    std::stable_sort(children.begin(), children.end(), [this](TreeHandle a, TreeHandle b) {
        return nodes_[a - 1].text < nodes_[b - 1].text;
    });
}

// Root has no FolderNode, so renaming it changes only the tree text.
void ResultTree::Rename(TreeHandle node, const std::string& name) {
    if (node == NoTreeNode || node > nodes_.size()) return;
    nodes_[node - 1].text = name;
    if (FolderNode* f = Folder(node)) f->Name = name;
}

void ResultTree::Expand(TreeHandle node) {
    if (node != NoTreeNode && node <= nodes_.size()) nodes_[node - 1].expanded = true;
}

void ResultTree::Clear() {
    nodes_.clear();
    nodeList_.clear();
    treeIndex_.clear();
    index_.clear();
    // Restores the same "nothing placed" pair the member starts with.
    lastPlaced_ = {~0ULL, NoTreeNode};
    namelessCount_ = 0;
}

const ResultTree::Node* ResultTree::GetNode(TreeHandle h) const {
    return (h == NoTreeNode || h > nodes_.size()) ? nullptr : &nodes_[h - 1];
}

// Root (folder -1) and handles out of range give null.
FolderNode* ResultTree::Folder(TreeHandle h) {
    if (h == NoTreeNode || h > nodes_.size() || nodes_[h - 1].folder < 0) return nullptr;
    return &nodeList_[static_cast<std::size_t>(nodes_[h - 1].folder)];
}

const FolderNode* ResultTree::Folder(TreeHandle h) const {
    return const_cast<ResultTree*>(this)->Folder(h);
}

// Iterates in reverse so the newest placement comes first.
std::vector<std::pair<std::string, std::string>> ResultTree::TreeIndexRows() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto it = treeIndex_.rbegin(); it != treeIndex_.rend(); ++it)
        out.emplace_back(Dec(it->first), Dec(it->second));
    return out;
}

std::string ListingRow::Type() const {
    return isFolder ? std::string(FolderTypeText) : DescribeFileType(ExtensionOf(Name), Name);
}

std::string ListingRow::Size() const {
    return Dec(sizeBytes);
}

// A FAT stamp holds the date word in bits 16 to 31. Today ignores the stamp and prints the current
// local date.
std::string ListingRow::Date() const {
    switch (stampKind) {
    case StampKind::Fat:
        return FormatFatDate(static_cast<std::uint16_t>(stamp >> 16));
    case StampKind::Ntfs:
        return FormatNtfsDateTime(stamp).first;
    case StampKind::Today:
        return TodayDateText();
    }
    return {};
}

// FAT and Today stamps share the FAT time word in the low 16 bits; AddFolderRow fills it from the
// orphan folder's time.
std::string ListingRow::Time() const {
    switch (stampKind) {
    case StampKind::Fat:
    case StampKind::Today:
        return FormatFatTime(static_cast<std::uint16_t>(stamp));
    case StampKind::Ntfs:
        return FormatNtfsDateTime(stamp).second;
    }
    return {};
}

std::string ListingRow::SelfCluster() const {
    return Dec(selfCluster);
}

std::string ListingRow::ParentCluster() const {
    return hasParentCluster ? Dec(parentCluster) : std::string();
}

std::string ListingRow::TreeItem() const {
    return hasTreeItem ? Dec(treeItem) : std::string();
}

std::string ListingRow::Cell(ListingColumn column) const {
    switch (column) {
    case ListingColumn::Name:
        return Name;
    case ListingColumn::Type:
        return Type();
    case ListingColumn::Size:
        return Size();
    case ListingColumn::Date:
        return Date();
    case ListingColumn::Time:
        return Time();
    case ListingColumn::SelfCluster:
        return SelfCluster();
    case ListingColumn::ParentCluster:
        return ParentCluster();
    case ListingColumn::TreeItem:
        return TreeItem();
    case ListingColumn::Sfn:
        return SFN;
    case ListingColumn::FileSys:
        return cluster0Start ? std::to_string(*cluster0Start) : std::string();
    }
    return {};
}

const std::vector<std::string>& FolderListing::Headings() {
    static const std::vector<std::string> h = {"Name",
                                               "Type",
                                               "Size",
                                               "Date",
                                               "Time",
                                               "SelfCluster-Debug Info 1",
                                               "ParentCluster-Debug Info 2",
                                               "TreeItem-Debug Info 3",
                                               "SFN"};
    return h;
}

const std::vector<std::string>& FolderListing::DeepHeadings() {
    static const std::vector<std::string> h = {"Name",
                                               "Type",
                                               "Size",
                                               "Date",
                                               "Time",
                                               "Sector-Debug Info 1",
                                               "ParentMFT-Debug Info 2",
                                               "SelfMFT-Debug Info 3",
                                               "SFN",
                                               "FILE_SYS"};
    return h;
}

void FolderListing::Clear() {
    rows_.clear();
    folders_ = files_ = 0;
}

// The orphan folder always takes the Today stamp, whatever ntfsTimes says. An NTFS folder keeps
// its full 64-bit time in `date` and leaves `time` unused. A FAT folder uses the low 16 bits of
// both fields. A folder's locator is its own id.
void FolderListing::AddFolderRow(const FolderNode& node, bool listedFolderDeleted, bool ntfsTimes) {
    ListingRow r;
    r.Name = node.Name;
    if (node.self == OrphanSelfId) {
        r.stampKind = StampKind::Today;
        r.stamp = static_cast<std::uint16_t>(node.time);
    } else if (ntfsTimes) {
        r.SetNtfsStamp(node.date);
    } else {
        r.SetFatStamp(static_cast<std::uint16_t>(node.date), static_cast<std::uint16_t>(node.time));
    }
    r.selfCluster = node.self;
    r.parentCluster = node.parent;
    r.hasParentCluster = true;
    r.treeItem = node.TreeNode;
    r.hasTreeItem = true;
    r.isFolder = true;
    r.deleted = listedFolderDeleted || node.Deleted == 1;
    r.locator = node.self;
    rows_.push_back(std::move(r));
    ++folders_;
}

void FolderListing::AddFileRow(ListingRow row) {
    row.isFolder = false;
    rows_.push_back(std::move(row));
    ++files_;
}

std::string FolderListing::CountsText() const {
    return fmt::format(CountsFormat, folders_, files_);
}

// The FAT date word holds the day in bits 0 to 4, the month in bits 5 to 8, and the years since
// 1980 in bits 9 to 15. Example: 0x4225 gives day 5, month 1, year 33 + 1980, so "05-JAN-2013".
std::string FormatFatDate(std::uint16_t d) {
    return DateText(d & 0x1F, (d >> 5) & 0x0F, (d >> 9) + 1980);
}

// The FAT time word holds the hours in bits 11 to 15, the minutes in bits 5 to 10, and two-second
// units in bits 0 to 4. Example: 0x6DA5 gives 13, 45 and 5 * 2, so "13:45:10".
std::string FormatFatTime(std::uint16_t t) {
    return TimeText((t >> 11) & 0x1F, (t >> 5) & 0x3F, (t & 0x1F) * 2u);
}

// Example: v = 116444736000000000 is 11644473600 seconds, that is 134774 whole days and 0 seconds
// left. So z is 719468, the days-from-1970 input of the civil algorithm, and the result is
// ("01-JAN-1970", "00:00:00").
std::pair<std::string, std::string> FormatNtfsDateTime(std::uint64_t v) {
    // Civil date from days since 1601-01-01 (proleptic Gregorian), without time zones.
    const std::uint64_t secondsTotal = v / 10000000ULL;
    const std::uint64_t days1601 = secondsTotal / 86400ULL;
    const std::uint64_t secs = secondsTotal % 86400ULL;
    // Days from 1601-01-01 to 1970-01-01 are 134774; shift to the 0000-03-01 epoch algorithm.
    long long z = static_cast<long long>(days1601) - 134774 + 719468;
    // Each era is a 400-year cycle of 146097 days. The negative branch floors the division,
    // although z is at least 584694 here because days1601 cannot be negative.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    // Months are counted from March (mp 0 is March), so January and February belong to the next
    // calendar year, hence the ++y below.
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2) ++y;
    return {DateText(day, month, y),
            TimeText(static_cast<unsigned>(secs / 3600), static_cast<unsigned>(secs / 60 % 60),
                     static_cast<unsigned>(secs % 60))};
}

// Packs the local hour, minute and seconds / 2 into a FAT time word, so odd seconds round down.
// localtime_r is the POSIX reentrant form.
std::uint16_t PackCurrentTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) |
                                      (local.tm_sec / 2));
}

std::string TodayDateText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[64];
    // %b gives the month abbreviation of the C locale in effect ("Jan" in the "C" locale); the
    // loop below upper-cases it to match DateText's "JAN".
    std::strftime(buf, sizeof buf, "%d-%b-%Y", &local);
    std::string s = buf;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace vos
