// Texts of the desktop program's own windows (main window, popups, notices), byte for byte as the
// product words them. The engine keeps the texts its flows choose; these are the ones only a window
// shows.
#pragma once

namespace vos::app {

// Each name is inline, so every file that includes this header shares one definition, and
// constexpr, so it is fixed at compile time. The pointers aim at string literals, which last for
// the whole program, so a window may keep them without copying.
inline constexpr const char* ProductName = "Vosterine Mobile Phone Recovery";
inline constexpr const char* MessageTitle = "Message";
// The '&' marks the letter that Qt underlines as the menu entry's keyboard shortcut; it is not
// drawn as a character.
inline constexpr const char* AboutMenuEntry = "&About Vosterine Mobile Phone Recovery";

// The five modes: caption, description and the tooltip of their "Go" button.
struct ModeTexts {
    // All three fields point at literals, and one mode's caption, description and tooltip stay
    // together, so a further mode is one more constant like the five below.
    const char* caption;
    const char* description;
    const char* tooltip;
};
// Each tooltip quotes its mode's caption inside "Start with '…' mode", so a renamed mode needs its
// tooltip changed with it.
inline constexpr ModeTexts ModeBasic{
    "Basic Search",
    "Basic Search is quick and recovers data in most common data loss cases on the basis of "
    "fundamental partition parameters.",
    "Start with 'Basic Search' mode"};
inline constexpr ModeTexts ModeDeep{
    "Deep Search",
    "Deep Search thoroughly scans the storage media to recover data even in complicated data loss "
    "cases. Deep Search may be slower than Basic Search.",
    "Start with 'Deep Search' mode"};
inline constexpr ModeTexts ModePhoto{
    "Photo Search",
    "This mode uses signature search algorithm to find individual photo file regardless of file "
    "system structure of storage media.",
    "Start with 'Photo Search' mode"};
inline constexpr ModeTexts ModeVideo{
    "Video Search",
    "Video Search mode searched for lost videos using signature search algorithm regardless of "
    "file system structure of storage media.",
    "Start with 'Video Search' mode"};
inline constexpr ModeTexts ModeSignature{
    "Signature Search",
    "This mode uses signature search algorithm to find different file types regardless of file "
    "system structure of storage media.",
    "Start with 'Signature Search' mode"};
inline constexpr const char* GoText = "Go";
inline constexpr const char* StandardSearchesCaption = "Standard Recovery Searches";
inline constexpr const char* FileSpecificSearchesCaption = "File Specific Searches";
inline constexpr const char* AboutUsText = "About Us";
inline constexpr const char* NeedHelpText = "Need Help";
inline constexpr const char* ExitText = "Exit";
inline constexpr const char* ContactUsText = "Contact us";

// The popup shown while a mode dialog starts, and the splash shown while a log loads.
inline constexpr const char* LoadingPopupText = "Loading required information. Please wait...";
// The same words as the loading popup's text, with a line break in place of the space after
// "information.".
inline constexpr const char* SplashText = "Loading required information.\nPlease wait...";

// Start-up.
inline constexpr const char* MsgRegistryKeyFailed = "Could not create or open a registrty key.";
inline constexpr const char* LogFileTypeName = "Log File";

// The drive page.
inline constexpr const char* NameColumn = "Name";
inline constexpr const char* ValueColumn = "Value";
inline constexpr const char* OverviewNumberColumn = "No.";
inline constexpr const char* OverviewDiskColumn = "Disk number";
inline constexpr const char* SearchMorePartitionsText = "Search More Partitions";
inline constexpr const char* StopSearchingPartitionsText = "Stop Searching Partitions";
inline constexpr const char* RefreshTreeText = "Refresh Tree";
// The escaped bytes at its end belong to the button text. The devices notice below quotes this
// text with the same bytes, so change both together.
inline constexpr const char* AddDiskImageText = "Add disk image\xE2\x80\xA6";
inline constexpr const char* NextText = "Next";
inline constexpr const char* BackText = "Back";
inline constexpr const char* StartSectorCaption = "Start Sector";
inline constexpr const char* EndSectorCaption = "End Sector";
inline constexpr const char* MinCaption = "Min";
inline constexpr const char* MaxCaption = "Max";
inline constexpr const char* RangeSliderCaption = "Sector range";
// Deep Search's drive page.
inline constexpr const char* DeepFileSystemCaption = "Search selected Drive's file system as:";
inline constexpr const char* DeepRangeCaption =
    "You can change the range of sectors by moving the edges of slider:";
inline constexpr const char* RangeHelpCaption = "Sector range help";
inline constexpr const char* DriveTreeCaption = "Drives";
inline constexpr const char* PropertiesCaption = "Properties";
// printf-style formats that are appended to another text: with 2048 the standard one gives " /
// 2048 reading". The standard one takes an unsigned long and the advanced one an unsigned long
// long, and the argument passed must have the matching type.
inline constexpr const char* ReadingFormatStandard = " / %lu reading";
inline constexpr const char* ReadingFormatAdvanced = " / %llu reading";
// When a device of the machine could not be opened: what failed and what to do.
inline constexpr const char* MsgDevicesNotReadable =
    "Some drives of this computer could not be opened for reading (%s).\n\nReading disks needs "
    "root or membership of the \"disk\" group: run the program as root, or add yourself to the "
    "\"disk\" group (sudo adduser $USER disk) and log in again. You can also make an image of the "
    "card and open it with \xE2\x80\x98"
    "Add disk image\xE2\x80\xA6\xE2\x80\x99.";
// A filter in the form Qt's file dialogs read: each entry is a name followed by its patterns in
// brackets, with ";;" between entries. The last entry lets any file be picked.
inline constexpr const char* DiskImageFilter =
    "Disk images (*.img *.dd *.raw *.bin *.iso);;All files (*)";

// The notices.
inline constexpr const char* CancelText = "Cancel";
inline constexpr const char* OkText = "OK";
inline constexpr const char* RetryText = "Retry";
inline constexpr const char* ContinueText = "Continue";
inline constexpr const char* ContactLinkText = "click here to contact us...";
inline constexpr const char* ContactUrl = "https://vosterine.example/support";
// A \x escape takes every hex digit that follows it. A quoted word that begins with a to f or A to
// F must therefore start a new literal, as the devices notice does for "Add". "Perform" starts
// with P, which is not a hex digit, so here the literal runs on.
inline constexpr const char* LogicalScanMessage =
    "When a disk partition is scanned for data recovery on the basis of logical drive, few "
    "additional drive parameters are also required to scan. This may take some additional time to "
    "complete the scanning. Scanning the Logical Drive of a disk or Partition is best when you "
    "need to recover data from dynamic Partition volumes (such as spanned, striped, mirrored, and "
    "RAID-5 volumes etc.). However, Dynamic Drives are Rarely used in General purpose "
    "Computers.\n\nIf your disk is not partitioned for Dynamic Drives, you can save scanning time "
    "by selecting the Same Drive as Physical Partition under Physical Drives list.\n\nTo continue "
    "scanning the selected Logical Drive click \xE2\x80\x98Perform Logical Scan\xE2\x80\x99 or to "
    "scan the Physical Partition area of the selected logical Drive, click on \xE2\x80\x98Perform "
    "Physical Scan\xE2\x80\x99.";
inline constexpr const char* ImportantCaption = "Important:";
// The notes carry their numbers inside their text, so a window shows them as given without
// numbering them. Note1 is worded as a first note on its own, while Notes 2 and 3 are numbered as
// a pair.
inline constexpr const char* NotPossibleNote1 =
    "1. When you need to recover data from Dynamic volumes (such as spanned, striped, mirrored, "
    "and RAID-5 volumes etc), you Must perform 'Logical Scanning' of drive by selecting the "
    "logical drive (e.g. Drive letter C:, D: or E: etc) from the Drives list tree.";
inline constexpr const char* NotPossibleNote2 =
    "1. All Recovery Modes are recover data using different Data Recovery Techniques in different "
    "cases of Data Loss. In most of the cases, at least one recovery mode may work for you, even "
    "if another fails to recover your data.";
inline constexpr const char* NotPossibleNote3 =
    "2. It is strongly recommended that you should allow every process to be completed 100%.";
// Both support lines stop mid-sentence, one after a comma and one after a space, so that whatever
// a window places after them finishes the sentence.
inline constexpr const char* NotPossibleSupport =
    "For further technical assistance in recovering your data,";
inline constexpr const char* NoDeviceSupport =
    "For any type of technical help in recovering your Data, ";

// Periphery boxes.
inline constexpr const char* AboutText =
    "Vosterine Mobile Phone Recovery gives back the photos, videos and files lost from memory "
    "cards, phone storage and USB sticks. It only ever reads the media.";
// The quoted "Go" repeats GoText, so renaming that button means changing this help as well.
inline constexpr const char* HelpText =
    "Choose a search mode and press \xE2\x80\x98Go\xE2\x80\x99. Basic Search is quick; Deep Search "
    "reads the whole card when its file system is damaged; Photo, Video and Signature Search find "
    "files by their contents. Save what was found to another drive, never to the card itself.";

} // namespace vos::app
