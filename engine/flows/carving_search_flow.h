// The Photo, Video and Signature Search dialogs' rules without their windows: the sector range
// (a partition, a typed range or the whole disk) with its checks, the choice of file types, the
// destination folder (never one that holds the files of an earlier search: carved names restart
// at 00001 in every search), and the search itself as a worker with its stop. The answers are
// codes with their context; each front end words them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/carving/carving_search.h"
#include "engine/carving/definitions.h"
#include "engine/core/user_prompts.h"
#include "engine/flows/flow_runner.h"
#include "engine/flows/search_target.h"

namespace vos {

struct CarvingRequest {
    std::string devicePath;
    TargetRequest target;           // a partition, Start and End, or nothing (the whole disk)
    std::vector<std::string> types; // "JPG", ".zip"...; empty: every type of the search
    std::filesystem::path destination;
    bool thorough = true;
    bool keepTails = false; // keep what follows a file's recognised end (CarvingSearchOptions)
};

enum class CarvingCheck {
    Ready,
    RangeIncomplete,         // Start without End or the other way round
    RangeInverted,           // End not above Start (a partition's too)
    NoPartitions,            // a partition was named; the disk lists none
    NoSuchPartition,         // the number is above the disk's count
    TooSmall,                // the medium has fewer than two sectors
    PastEnd,                 // End above the medium's sector count
    DefinitionFailed,        // a definition file cannot be read (its error in `definitionError`)
    UnknownType,             // `type` is not one the search knows
    NoTypeChosen,            // the extension list has nothing checked
    NoDestination,           // no folder was given
    DestinationUnusable,     // the folder cannot be created
    DestinationHoldsEarlier, // `folder` already holds carved files
};

struct CarvingCheckResult {
    CarvingCheck check = CarvingCheck::Ready;
    std::string type;             // UnknownType
    std::filesystem::path folder; // DestinationHoldsEarlier
    int listed = 0;               // NoSuchPartition
    DefinitionError definitionError;
};

struct CarvingFlowOptions {
    WorkerMode workers = WorkerMode::Threaded;
    CarvingSearchObserver* view = nullptr;
    MediaRemovedPrompt* mediaRemoved = nullptr;
    // Called on the worker when a search has ended (completed, stopped, cancelled or failed), after
    // Result() holds its result.
    std::function<void()> finished = {};
    std::filesystem::path dataDirectory = FindDataDirectory();
};

class CarvingSearchFlow {
public:
    CarvingSearchFlow(CarvingMode mode, CarvingFlowOptions options = {});
    ~CarvingSearchFlow(); // stops the search and joins it
    CarvingSearchFlow(const CarvingSearchFlow&) = delete;
    CarvingSearchFlow& operator=(const CarvingSearchFlow&) = delete;

    // "Next" on the drive and options pages: resolves the range on `disk` (the medium of
    // `request.devicePath`), loads the definitions, checks the types and the destination (created
    // when missing). Ready prepares the search.
    CarvingCheckResult Prepare(SectorSource& disk, const CarvingRequest& request);

    // Video and Signature Search: fills the extension list from both definition files (rows of an
    // earlier call keep their check marks), for a front end that shows it before Prepare. Photo
    // Search has none; returns true. False with `error` when a file cannot be read.
    bool PrepareExtensionList(DefinitionError& error) {
        return search_.PrepareExtensionList(error);
    }
    // The extension list with its check marks; Prepare searches the checked types when the request
    // names none.
    ExtensionList& Extensions() { return definitions_.Extensions(); }

    // Starts the prepared search on the runner: None when nothing is prepared or one runs.
    ButtonEffect Start();
    // Stop: the search ends after the current chunk and keeps the files written so far.
    ButtonEffect Stop();
    void Wait();
    bool Running() const { return runner_.Running(ScanSlot); }

    // The range as the page's Start Sector and End Sector fields show it (the same convention as
    // the Basic and Deep searches: a whole disk ends at its sector count, a partition at its end
    // sector); partition number 0 for a range or the whole disk.
    std::uint64_t StartField() const { return startField_; }
    std::uint64_t EndField() const { return endField_; }
    int PartitionNumber() const { return partition_; }
    // The folder the search writes below (destination/product/<Mode> Search).
    std::filesystem::path OutputFolder() const;

    // After the search: its result and file-type table.
    const CarvingSearchResult& Result() const { return result_; }
    const CarvingSearch& Search() const { return search_; }
    CarvingMode Mode() const { return mode_; }

private:
    enum Slot : std::size_t { ScanSlot, SlotCount };
    void Worker();

    CarvingMode mode_;
    CarvingFlowOptions options_;
    CarvingDefinitions definitions_;
    CarvingSearch search_;
    CarvingSearchOptions searchOptions_;
    bool prepared_ = false;
    bool photoLoaded_ = false; // the photo definitions are read
    std::uint64_t startField_ = 0, endField_ = 0;
    int partition_ = 0;
    std::stop_source stop_;
    CarvingSearchResult result_;
    FlowRunner runner_;
};

} // namespace vos
