// The command-line program's own words: its errors, hints and report lines, in one place so that
// they read whole and stay consistent. Texts with "{}" are libfmt formats, checked against their
// arguments at compile time. The product's texts that the flows choose live in engine/text/; a
// dash written \u2014 is an em dash. JSON keys and the column layouts of tables stay with the code
// that prints them.
#pragma once

namespace vos::cli {

// clang-format off

// Program, usage.
inline constexpr const char* CliProgramDescription = "Vosterine Mobile Phone Recovery: recovers lost, deleted or damaged files from memory cards, phone storage, USB sticks and disk images (read-only).";
inline constexpr const char* CliVersion = "vosterine 0.1.0";
inline constexpr const char* CliErrorPrefix = "vosterine: ";
inline constexpr const char* CliUnknownCommandFormat = "unknown command '{}' (see vosterine --help)";
inline constexpr const char* CliSeeHelpFormat = "{} (see vosterine --help)";

// Opening a device or image: the path, then what is wrong and what to do.
inline constexpr const char* CliOpenPermissionDeniedFormat = "{}: permission denied \u2014 run as root or add your user to the disk group";
inline constexpr const char* CliOpenNoSuchFileFormat = "{}: no such device or image file \u2014 check the path";
inline constexpr const char* CliOpenIsFolderFormat = "{}: is a folder \u2014 give a device (/dev/sdb) or a disk image file";
inline constexpr const char* CliOpenNoMediumFormat = "{}: no medium in the drive \u2014 insert the card and try again";
inline constexpr const char* CliOpenFailedFormat = "{}: cannot be opened: {}";
inline constexpr const char* CliMediumEmptyFormat = "{}: is empty or smaller than one sector \u2014 nothing to read";

// Naming the partition or range to search.
inline constexpr const char* CliRangeIncomplete = "a range needs --start, --end and --fs together";
inline constexpr const char* CliRangeInverted = "--end must be above --start";
inline constexpr const char* CliNothingNamed = "give --partition N or --start S --end E --fs FS";
inline constexpr const char* CliNoPartitionsFoundFormat = "{}: no FAT16, FAT32, NTFS or exFAT partition found \u2014 give --start S --end E --fs FS";
inline constexpr const char* CliNoSuchPartitionFormat = "{}: there is no partition {} (the disk lists {})";
inline constexpr const char* CliScanCouldNotStartFormat = "{}: the scan could not start";

// Basic search. The advice replaces the desktop's "Search more Partitions" button with the
// commands that do the same: {0} the fact the search found, {1} the device, {2} the file system,
// {3} and {4} the range.
inline constexpr const char* CliSearchMorePartitionsFormat = "{0}\n\nName another partition with --partition N (see `vosterine partitions {1} --search advanced` for lost ones), or search the range for {2} structures wherever they lie: vosterine deep {1} --fs {2} --start {3} --end {4}";
inline constexpr const char* CliAnyFileSystem = "FS";
inline constexpr const char* CliWholeDiskGuessFormat = "whole disk, file system guessed from the {}";
inline constexpr const char* CliNoPartitionGuessingFormat = "no partition found on {}; searching the whole disk as {} (guessed from the {})";
inline constexpr const char* CliBasicHeadingFormat = "Basic search of {}: {}, sectors {} to {} ({})";
inline constexpr const char* CliLayoutEstimated = "The boot record gave no layout: the layout is an estimate from the folders found";

// Deep search.
inline constexpr const char* CliDeepHeadingFormat = "Deep search of {} as {}, sectors {} to {} ({})";
inline constexpr const char* CliDeepFileSystemFormat = "File system {}: {}, {} sectors per cluster, cluster 0 at sector {}, {}";
inline constexpr const char* CliParametersFromBootSector = "from its boot sector";
inline constexpr const char* CliParametersFromFolders = "inferred from its folders";

// Photo, Video and Signature Search.
inline constexpr const char* CliCarveRangeIncomplete = "a range needs --start and --end together";
inline constexpr const char* CliCarveTooSmallFormat = "{}: too small to search (fewer than two sectors)";
inline constexpr const char* CliCarvePastEndFormat = "--end {} is past the end of {} ({} sectors)";
inline constexpr const char* CliCarveUnknownTypeFormat = "--types: {} is not a type {} knows";
inline constexpr const char* CliCarveDestinationUnusableFormat = "{}: cannot create the destination folder \u2014 choose a folder you can write to";
inline constexpr const char* CliCarveDestinationHoldsEarlierFormat = "{} already holds files of an earlier search \u2014 choose another --dest or move them away first";
inline constexpr const char* CliCarvedDamaged = "  (damaged)";
inline constexpr const char* CliCarvedNotWritten = "  (not written)";
inline constexpr const char* CliMediaRemovedPlaceFormat = "({}, sector {})";
inline constexpr const char* CliNoTerminalToAnswer = " (no terminal to answer on)";
inline constexpr const char* CliChoicePrompt = "Choice [1]: ";
inline constexpr const char* CliCarveHeadingFormat = "{}: sectors {} to {} of {}";
inline constexpr const char* CliCarveFoundFormat = "{} files found ({} general, {} thorough){}";
inline constexpr const char* CliThoroughDidNotRun = "; the thorough pass did not run";
inline constexpr const char* CliCarveDamagedFormat = "{} damaged; the thorough pass passed over {} files the general pass recovered";
inline constexpr const char* CliOutputFolderFormat = "Output folder: {}";
inline constexpr const char* CliCarveWriteFailedFormat = "could not write {} \u2014 free some space or choose another --dest";
inline constexpr const char* CliCarveCancelled = " The search was cancelled; the files listed were kept.";
inline constexpr const char* CliUnreadableSectorsFormat = "{} unreadable sectors were read as zeros";

// Drive list.
inline constexpr const char* CliNotSearchedFormat = "  (not searched: {})";
inline constexpr const char* CliFoundMark = "  [found]";
inline constexpr const char* CliConnectAMedium = "Connect a memory card, a phone in mass-storage mode or a USB stick, or give a disk image with --image PATH.";

// Partition list and lost-partition search.
inline constexpr const char* CliNothingReadable = "no partition of its table holds FAT12, FAT16, FAT32, NTFS or exFAT \u2014 search for lost partitions with --search standard or --search advanced";
inline constexpr const char* CliNoPartitionInTableFormat = "{}: no FAT16, FAT32 or NTFS partition in its partition table \u2014 search for lost partitions with --search standard or --search advanced";
inline constexpr const char* CliSearchEndedEarlyFormat = "Search ended early: {}";
inline constexpr const char* CliFoundPartitionMark = "  (found)";
inline constexpr const char* CliWholeDiskMark = "  (whole disk)";

// Recovery logs.
inline constexpr const char* CliAnsweredYes = "(answered Yes: no terminal to ask on)";
inline constexpr const char* CliYesNoPrompt = "[y/N] ";
inline constexpr const char* CliLogUnreadableFormat = "{}: cannot be read \u2014 check the path of the log";
inline constexpr const char* CliLogNeedsImage = " (give the disk image the log was made from with --image)";
inline constexpr const char* CliLogHeadingFormat = "{} of {}: {}, sectors {} to {}";
inline constexpr const char* CliNoLogForDeviceFormat = "{}: not a removable disk, volume or disk image \u2014 no log is written for it";
inline constexpr const char* CliLogNotWrittenFormat = "{}: the log cannot be written: {}";

// Results and saving.
inline constexpr const char* CliDeletedMark = "  [deleted]";
inline constexpr const char* CliSaveTotalsFormat = "{} of {} Files, {} Folders; {} skipped, {} not saved whole";
inline constexpr const char* CliSavedBelowFormat = "Saved below {}";
inline constexpr const char* CliNotSavedWhole = "Not saved whole:";

// clang-format on

} // namespace vos::cli
