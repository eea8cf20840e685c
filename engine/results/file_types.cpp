/*
 * Maps a file name's extension to the type text shown in listings. ExtensionOf cuts the name at
 * its last dot. DescribeFileType trims surrounding whitespace from that extension, then scans the
 * rule table for an exact, case-sensitive match. An extension no rule lists falls back to its own
 * text, upper-cased, followed by " File".
 */
#include "engine/results/file_types.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace vos {
namespace {

// Each rule pairs one description with the exact spellings that map to it. Both cases are listed
// because matching never folds case, so a mixed-case ".Doc" matches no rule and takes the fallback
// "DOC File".
struct TypeRule {
    const char* description;
    std::initializer_list<const char*> extensions;
};

// Rules are scanned first to last, and within a rule spelling by spelling; the first exact match
// returns, so a spelling repeated in a later rule would never reach it.
const TypeRule Rules[] = {
    {"Microsoft Word File", {".DOC", ".doc", ".docx", ".DOCX"}},
    {"Microsoft Power Point File",
     {".PPT", ".ppt", ".PPTX", ".pptx", ".PPSX", ".ppsx", ".PPS", ".pps"}},
    {"Microsoft Excel File", {".XLS", ".xls", ".XLSX", ".xlsx"}},
    {"Icon file", {".ICO", ".ico"}},
    {"PDF file", {".PDF", ".pdf"}},
    {"Executable file", {".EXE", ".exe", ".bat", ".BAT", ".com", ".COM"}},
    {"Font file", {".TTF", ".ttf", ".FON", ".fon", ".FNT", ".fnt", ".OTF", ".otf"}},
    {"Image File", {".PS",  ".ps",  ".AI",  ".ai",  ".BMP", ".bmp",  ".GIF", ".gif", ".PNG",
                    ".png", ".PSD", ".psd", ".PSP", ".psp", ".THM",  ".thm", ".TIF", ".tif",
                    ".DRW", ".drw", ".DXF", ".dxf", ".EPS", ".eps",  ".SVG", ".svg", ".JPG",
                    ".jpg", ".MNG", ".mng", ".PCT", ".pct", ".JPEG", ".jpeg"}},
    {"Winzip File",
     {".ZIP", ".zip", ".RAR", ".rar", ".7Z", ".7z", ".DEB", ".deb", ".GZ", ".gz", ".PKG", ".pkg",
      ".SEA", ".sea", ".SIT", ".sit", ".SITX", ".sitx"}},
    {"Web file",
     {".htm", ".HTM", ".HTML", ".html", ".ASP", ".asp", ".ASPX", ".aspx", ".CSS", ".css", ".JS",
      ".js", ".JSP", ".jsp", ".PHP", ".php", ".XHTML", ".xhtml"}},
    {"Help File", {".chm", ".CHM"}},
    {"Registry file", {".REG", ".reg"}},
    {"Sound file",
     {".WAV",  ".wav",  ".AU",  ".au",  ".MP3", ".mp3", ".M4A", ".m4a", ".MID", ".mid",
      ".MIDI", ".midi", ".MPA", ".mpa", ".WMA", ".wma", ".AMR", ".amr", ".RA",  ".ra",
      ".RAM",  ".ram",  ".M3U", ".m3u", ".IFF", ".iff", ".AIF", ".aif", ".AAC", ".aac"}},
    {"Video File", {".AVI", ".avi", ".MOV", ".mov", ".MKV", ".mkv", ".FLV", ".flv", ".ASX", ".asx",
                    ".ASF", ".asf", ".3GP", ".3gp", ".3G2", ".3g2", ".MP4", ".mp4", ".MPG", ".mpg",
                    ".SWF", ".swf", ".VOB", ".vob", ".WMV", ".wmv", ".QT",  ".qt",  ".RM",  ".rm"}},
    {"C++ file", {".CPP", ".cpp", ".C", ".c"}},
    {"Backup File",
     {".BAK", ".bak", ".BUP", ".bup", ".GHO", ".gho", ".OLD", ".old", ".ORI", ".ori"}},
    {"Scripting File", {".VB", ".vb", ".WS", ".ws"}},
    {"System File", {".LNK", ".lnk", ".SYS", ".sys"}},
    {"Disk File", {".ISO", ".iso", ".VCD", ".vcd"}},
    {"Database File", {".MDBX", ".mdbx", ".SQL", ".sql", ".MDB", ".mdb", ".DB", ".db"}},
    {"Java Source Code File", {".JAVA", ".java"}},
    {"Program Information File", {".PIF", ".pif"}},
    {"BitTorrent File", {".TORRENT", ".torrent"}},
    {"Perl Script File", {".PL", ".pl"}},
    {"Temporary File", {".TMP", ".tmp"}},
    {"Header file", {".H", ".h"}},
    {"Windows Installer Package File", {".MSI", ".msi"}},
    {"Rich Text Format File", {".RTF", ".rtf"}},
    {"Mail Message File", {".MSG", ".msg"}},
    {"Comma Separated Values File", {".CSV", ".csv"}},
    {"Data File", {".DAT", ".dat"}},
    {"Dynamic Link Library File", {".DLL", ".dll"}},
    {"XML File", {".XML", ".xml"}},
    {"Microsoft Works Spreadsheet File", {".WKS", ".wks"}},
    {"Text file", {".TXT", ".txt", ".LOG", ".log"}},
    {"vCard File", {".vcf", ".VCF"}},
    {"Contact File", {".contact", ".CONTACT"}},
};

} // namespace

// Taken from the last dot: "a.tar.gz" gives ".gz", "README" gives an empty string, and a name
// ending in a dot gives "." alone.
std::string ExtensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    return std::string(name.substr(dot));
}

std::string DescribeFileType(std::string_view extension, std::string_view /*fileName*/) {
    std::string_view e = extension;
    while (!e.empty() && std::isspace(static_cast<unsigned char>(e.front()))) e.remove_prefix(1);
    while (!e.empty() && std::isspace(static_cast<unsigned char>(e.back()))) e.remove_suffix(1);
    // A blank or all-whitespace extension reads as plain "File", before any rule is tried.
    if (e.empty()) return "File";
    for (const TypeRule& rule : Rules)
        for (const char* x : rule.extensions)
            if (e == x) return rule.description;
    // The first character is dropped as the dot and the rest upper-cased: ".xyz" becomes "XYZ
    // File", and "." alone becomes " File".
    std::string rest(e.substr(1));
    for (char& c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return rest + " File";
}

} // namespace vos
