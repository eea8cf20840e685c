// The recovered item model shared by every metadata search: the working tables a scan fills, the
// result tree of folders under "Root" with one FolderNode per folder, the listing of one folder
// with its counts, and the text forms of FAT and NTFS dates and times.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vos {

// Id of the orphan folder "KWX_Miscellaneous" (0x0FFFFFFF).
inline constexpr std::uint64_t OrphanSelfId = 268435455;
inline constexpr std::uint64_t FatRootId = 0;
inline constexpr std::uint64_t NtfsRootId = 5;

// Handle of a node of the result tree; 0 means none.
using TreeHandle = std::uint64_t;
inline constexpr TreeHandle NoTreeNode = 0;

// One row of DirectoryTable: a folder found by a scan and not yet placed in the tree. Cells()
// gives the twelve text cells in their column order.
struct DirectoryRow {
    std::string Name;
    std::uint32_t sector = 0; // low 32 bits of the first directory sector
    std::uint64_t self = 0;
    std::uint64_t parent = 0;
    std::uint64_t date = 0;
    std::uint64_t time = 0;
    std::uint64_t size = 0;
    std::uint32_t attr = 0;
    std::string sysID; // "0" for FAT16 rows, empty otherwise
    std::string Type = "FOLDER";
    bool Deleted = false;
    std::optional<std::uint64_t> Cluster0Start; // Deep searches only

    std::vector<std::string> Cells() const;
};

// Folders a scan found, in the order found. Sorting compares ids as signed 32-bit numbers, the way
// the rows' decimal text is read back.
class DirectoryTable {
public:
    static const std::vector<std::string>& Headings();
    std::vector<DirectoryRow> rows;

    void SortBySelf();
    void SortByParent();
    // Position of a row whose self (or parent) equals `id` compared as signed 32-bit, or -1.
    // The table must be sorted by that column.
    std::ptrdiff_t BinarySearchSelf(std::uint64_t id) const;
    std::ptrdiff_t BinarySearchParent(std::uint64_t id) const;
    // The rows as text, one row per line, cells separated by tabs (for logs and diagnostics).
    std::string ToText() const;
};

// One row of NtfsFileTable: a file record of an NTFS walk, or one more name (hard link) of one.
// Besides the text cells the log stores (made from the typed fields by NtfsFileTable::Cells),
// a row found by a walk keeps what the walk read of the record, so that listing a folder does
// not read it again.
struct NtfsFileRow {
    std::uint32_t parentNumber = 0;
    std::uint32_t nextOfParent = 0; // the table's own chain of the rows of one parent
    std::uint64_t recordSector = 0;
    std::uint64_t date = 0;
    std::uint64_t size = 0;
    // The name: the name cell when `nameCell`; otherwise (with `walked`) the name the walk read,
    // which the log leaves empty.
    std::string name;
    bool nameCell = false; // the name cell holds `name` (else it is empty)
    bool sizeCell = false; // the size cell holds `size` (else it is empty)
    bool walked = false;   // name, size, date and deletion are the walk's reading of the record
    bool deleted = false;

    // "Sector" cell: "%lu|%llu|" of the parent number and the record sector.
    std::string SectorCell() const;
    // The row carries its name and size in its own cells (a hard link, an index entry, a log row).
    bool HasNameAndSizeCells() const { return nameCell && !name.empty() && sizeCell; }
};

// The file rows of an NTFS search in the order found, with the rows of each parent number
// chained in that order (listing a folder touches only its own rows).
class NtfsFileTable {
public:
    static const std::vector<std::string>& Headings();

    // Appends a row; returns its index, or NoRow when the table is full (2^32 - 1 rows).
    static constexpr std::size_t NoRow = ~std::size_t{0};
    std::size_t Add(NtfsFileRow row);
    const NtfsFileRow& operator[](std::size_t i) const { return rows_[i]; }
    // For updates of the size and names; the parent number of a row never changes.
    NtfsFileRow& Row(std::size_t i) { return rows_[i]; }
    std::size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    void Clear();

    // Indexes of the rows whose parent number is `parent`, in table order.
    std::vector<std::size_t> RowsOf(std::uint32_t parent) const;
    // Every parent number that has rows.
    std::vector<std::uint32_t> Parents() const;

    // A log row whose size or time cell is no plain decimal (or a time at all) keeps that text
    // as it was, so the log it came from is written back the same.
    void SetLoggedCells(std::size_t i, std::string sizeCell, std::string timeCell);
    // The six text cells of row `i` in the column order of Headings().
    std::vector<std::string> Cells(std::size_t i) const;
    std::string ToText() const;

private:
    static constexpr std::uint32_t EndOfChain = ~std::uint32_t{0};
    // Rows in blocks: no copy of the whole table while it grows.
    std::deque<NtfsFileRow> rows_;
    struct Chain {
        std::uint32_t first = EndOfChain, last = EndOfChain;
    };
    std::unordered_map<std::uint32_t, Chain> byParent_;
    std::unordered_map<std::size_t, std::pair<std::string, std::string>> loggedCells_;
};

// Reads the parent number (before the first "|") and the record sector (between the first and
// the second "|") of a "Sector" cell. Returns false when the cell does not have that shape.
bool ParseNtfsSectorCell(const std::string& cell, std::uint64_t& parent, std::uint64_t& sector);

// The record behind every folder node of the tree.
struct FolderNode {
    std::string Name;
    TreeHandle TreeNode = NoTreeNode;
    std::uint32_t self = 0;
    std::uint32_t parent = 0;
    std::uint64_t date = 0;
    std::uint64_t time = 0;
    bool ChildrenNamed = false;
    std::uint32_t Deleted = 0;
    std::uint64_t Cluster0Start = 0;
};

// The result tree, the NodeList of FolderNode records in the order placed, and TreeIndex (the
// ordered self -> node table, with a hash map beside it for lookups).
class ResultTree {
public:
    struct Node {
        std::string text;
        TreeHandle parent = NoTreeNode;
        std::vector<TreeHandle> children;
        std::ptrdiff_t folder = -1; // index in NodeList, -1 for "Root"
        bool expanded = false;
    };

    // Places one folder; returns its node, or the earlier node when `self` was placed before in
    // the same file system (the same `cluster0Start`: a Deep result holds several file systems
    // whose folder ids overlap).
    // Without a parent (or NoTreeNode) the folder goes under "Root", which is created when needed.
    // `loadingLog` skips the TreeIndex upkeep, as a log loader places its folders.
    TreeHandle AddFolderNode(TreeHandle parentNode, const std::string& name, std::uint64_t self,
                             std::uint64_t date, std::uint64_t time, std::uint32_t parent,
                             std::uint32_t deleted, std::uint64_t cluster0Start,
                             bool loadingLog = false);
    // The top node "Root", created when the tree has none.
    TreeHandle EnsureRoot();
    TreeHandle Root() const { return nodes_.empty() ? NoTreeNode : 1; }
    // Rebuilds the id lookup after folders were placed with `loadingLog` (the first node placed
    // for an id of a file system wins, as when they are placed one by one).
    void RebuildIndex();
    // Node of a placed folder id of the file system at `cluster0Start` (0 outside Deep
    // results), or NoTreeNode.
    TreeHandle FindNode(std::uint64_t self, std::uint64_t cluster0Start = 0) const;
    // Orders the children of `node` by their text (byte order).
    void SortChildrenByName(TreeHandle node);
    // Renames a folder node: tree text and FolderNode name together.
    void Rename(TreeHandle node, const std::string& name);
    void Expand(TreeHandle node);
    // Empties the tree; the names of nameless folders start again at "DIR_0".
    void Clear();
    // The name of the next nameless folder of this tree ("DIR_0", "DIR_1", ...). Each result tree
    // counts its own, so two searches in one process never share the numbering.
    std::string NextNamelessFolderName() { return "DIR_" + std::to_string(namelessCount_++); }

    const Node* GetNode(TreeHandle h) const;
    FolderNode* Folder(TreeHandle h);
    const FolderNode* Folder(TreeHandle h) const;
    std::vector<FolderNode>& NodeList() { return nodeList_; }
    const std::vector<FolderNode>& NodeList() const { return nodeList_; }
    std::uint64_t NodeCount() const { return nodeList_.size(); }
    std::size_t TreeNodeCount() const { return nodes_.size(); }
    // TreeIndex rows, newest first, as (Self_Clu, TreeItem) text pairs.
    std::vector<std::pair<std::string, std::string>> TreeIndexRows() const;
    std::pair<std::uint64_t, TreeHandle> LastPlaced() const { return lastPlaced_; }

private:
    std::vector<Node> nodes_; // handle h is nodes_[h - 1]
    std::vector<FolderNode> nodeList_;
    std::vector<std::pair<std::uint64_t, TreeHandle>> treeIndex_; // oldest first
    struct IndexKeyHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
            return std::hash<std::uint64_t>()(k.first * 0x9E3779B97F4A7C15ULL ^ k.second);
        }
    };
    // (cluster0Start, self) -> node
    std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, TreeHandle, IndexKeyHash> index_;
    std::pair<std::uint64_t, TreeHandle> lastPlaced_{~0ULL, NoTreeNode};
    std::uint64_t namelessCount_ = 0;
};

// The columns of a folder listing, in the order shown (FolderListing::Headings); Deep Search
// adds FileSys (DeepHeadings). Views that number their columns use these values as the numbers.
enum class ListingColumn {
    Name,
    Type,
    Size,
    Date,
    Time,
    SelfCluster,
    ParentCluster,
    TreeItem,
    Sfn,
    FileSys
};
// The first of the debug columns, which the listing keeps hidden until asked.
inline constexpr ListingColumn FirstHiddenListingColumn = ListingColumn::SelfCluster;

// How the `stamp` of a listing row reads as a date and a time.
enum class StampKind : std::uint8_t {
    Fat,   // FAT date word << 16 | FAT time word
    Ntfs,  // 100 ns intervals since 1601-01-01
    Today, // the orphan folder: today's date, and the FAT time word in the low 16 bits
};

// One row of the listing of a folder, held as typed fields: a listing of many thousands of files
// costs little, and the texts a view shows (Type(), Size(), Date() ... or Cell()) are made when
// asked.
struct ListingRow {
    std::string Name;
    std::string SFN; // FAT: the short name; empty otherwise
    std::uint64_t sizeBytes = 0;
    std::uint64_t locator = 0;     // FAT: first cluster; NTFS: record sector; folders: self
    std::uint64_t selfCluster = 0; // the SelfCluster column
    std::uint64_t stamp = 0;       // date and time, read as `stampKind` says
    std::uint64_t treeItem = 0;    // the TreeItem column, when `hasTreeItem`
    // Deep FAT results: the Cluster0Start of the file system the row belongs to.
    std::optional<std::uint64_t> cluster0Start;
    std::uint32_t parentCluster = 0; // the ParentCluster column, when `hasParentCluster`
    StampKind stampKind = StampKind::Fat;
    bool isFolder = false;
    bool deleted = false;
    bool hasParentCluster = false; // FAT and exFAT files leave the column empty
    bool hasTreeItem = false;      // only folders have a tree item; NTFS files show "0"

    // The texts of the columns: the type description ("FOLDER" for folders), the size in bytes,
    // the date ("05-JAN-2013") and time ("13:45:10"), the debug columns, and the Cluster0Start
    // of a Deep FAT row's file system (empty for other rows).
    std::string Type() const;
    std::string Size() const;
    std::string Date() const;
    std::string Time() const;
    std::string SelfCluster() const;
    std::string ParentCluster() const;
    std::string TreeItem() const;
    std::string Cell(ListingColumn column) const;

    void SetFatStamp(std::uint16_t date, std::uint16_t time) {
        stampKind = StampKind::Fat;
        stamp = (std::uint64_t{date} << 16) | time;
    }
    void SetNtfsStamp(std::uint64_t ntfsTime) {
        stampKind = StampKind::Ntfs;
        stamp = ntfsTime;
    }
};

class FolderListing {
public:
    static const std::vector<std::string>& Headings();
    // Deep Search names the hidden columns after what its scans keep there, and adds "FILE_SYS":
    // the file system (its Cluster0Start) a Deep FAT row belongs to.
    static const std::vector<std::string>& DeepHeadings();
    void Clear();
    // Adds a folder row from a node; `listedFolderDeleted` passes deletion on to the child.
    // `ntfsTimes`: the node's date is a 64-bit NTFS time rather than FAT date and time words.
    void AddFolderRow(const FolderNode& node, bool listedFolderDeleted, bool ntfsTimes);
    void AddFileRow(ListingRow row);
    const std::vector<ListingRow>& Rows() const { return rows_; }
    std::uint64_t Folders() const { return folders_; }
    std::uint64_t Files() const { return files_; }
    // "%llu Folders, %llu Files".
    std::string CountsText() const;

private:
    std::vector<ListingRow> rows_;
    std::uint64_t folders_ = 0;
    std::uint64_t files_ = 0;
};

std::string FormatFatDate(std::uint16_t d);
std::string FormatFatTime(std::uint16_t t);
// (date text, time text) of a count of 100 ns intervals since 1601-01-01 UTC.
std::pair<std::string, std::string> FormatNtfsDateTime(std::uint64_t v);
// The current local time as a FAT time word.
std::uint16_t PackCurrentTime();
// Today's local date as "05-JAN-2013" (upper case), shown for the orphan folder.
std::string TodayDateText();

} // namespace vos
