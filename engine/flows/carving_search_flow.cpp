/*
 * Runs a Photo, Video or Signature carving search in two steps. Prepare resolves the sector range
 * on the given disk, loads the definitions, checks the typed file types, and creates and checks
 * the destination. Only a Ready result fills searchOptions_ and sets prepared_. Start uses up that
 * preparation by launching Worker on the runner's single slot. Worker runs the carving search with
 * the stop token and the view as observer, then stores result_. Stop requests the stop and Wait
 * joins the slot; the destructor does both.
 */
#include "engine/flows/carving_search_flow.h"

#include "engine/carving/extension_list.h"

namespace vos {
namespace {

// "JPG", ".jpg", " jpg " all name the JPG type.
std::string TypeName(std::string t) {
    while (!t.empty() && t.front() == ' ') t.erase(t.begin());
    while (!t.empty() && t.back() == ' ') t.pop_back();
    // Removes one leading dot after the spaces are trimmed, so " .jpg " becomes "jpg"; a text of
    // blanks or a lone dot becomes empty, and Prepare drops it.
    if (!t.empty() && t.front() == '.') t.erase(t.begin());
    return t;
}

} // namespace

// definitions_ reads options_.dataDirectory and search_ takes definitions_, which holds because
// the members are declared in that order; runner_ forwards its messages to the view when one is
// set.
CarvingSearchFlow::CarvingSearchFlow(CarvingMode mode, CarvingFlowOptions options)
    : mode_(mode), options_(std::move(options)), definitions_(options_.dataDirectory),
      search_(mode, definitions_), runner_(options_.workers, SlotCount, [this](std::string_view t) {
          if (options_.view) options_.view->OnMessage(t);
      }) {}

// The stop is requested before the join, so a running search can end early and the join does not
// wait for the rest of the range.
CarvingSearchFlow::~CarvingSearchFlow() {
    stop_.request_stop();
    Wait();
}

// Takes the parent of the non-thorough output folder for the destination last stored by Prepare;
// until a Prepare reaches Ready, that destination is empty.
std::filesystem::path CarvingSearchFlow::OutputFolder() const {
    return search_.OutputFolder(searchOptions_.destination, false).parent_path();
}

CarvingCheckResult CarvingSearchFlow::Prepare(SectorSource& disk, const CarvingRequest& request) {
    CarvingCheckResult r;
    // Cleared first, so any refusal below leaves nothing for Start, even after an earlier Ready.
    prepared_ = false;
    // fail stamps the code on r and returns a copy, so any context already set (listed, type,
    // folder, definitionError) travels with the code.
    auto fail = [&r](CarvingCheck c) {
        r.check = c;
        return r;
    };
    const std::uint64_t total = disk.SectorCount();
    // The range. Nothing named: the whole disk, from sector 0 to its sector count.
    const SearchTarget target =
        ResolveSearchTarget(disk, request.target, TargetDefault::WholeDisk, false);
    // NothingNamed and NoPartitions both give NoPartitions; NoSuchPartition also reports how many
    // partitions the disk lists.
    switch (target.error) {
    case TargetError::None:
        break;
    case TargetError::RangeIncomplete:
        return fail(CarvingCheck::RangeIncomplete);
    case TargetError::RangeInverted:
        return fail(CarvingCheck::RangeInverted);
    case TargetError::NothingNamed:
    case TargetError::NoPartitions:
        return fail(CarvingCheck::NoPartitions);
    case TargetError::NoSuchPartition:
        r.listed = target.listed;
        return fail(CarvingCheck::NoSuchPartition);
    }
    startField_ = target.selection.startSector;
    endField_ = target.selection.endSector;
    partition_ = target.number;
    // The medium check comes before the range checks, and it also keeps total - 1 below from
    // wrapping. An end equal to total passes here because the engine's end is capped later; for
    // example, a 1000-sector disk with no range gives fields 0 and 1000 and an engine end of 999.
    if (total < 2) return fail(CarvingCheck::TooSmall);
    if (endField_ <= startField_) return fail(CarvingCheck::RangeInverted);
    if (endField_ > total) return fail(CarvingCheck::PastEnd);

    // The types.
    DefinitionError defError;
    std::vector<std::string> types;
    for (const std::string& t : request.types)
        if (std::string name = TypeName(t); !name.empty()) types.push_back(std::move(name));
    // Reset here, so a refused Prepare keeps no types or range from an earlier call.
    searchOptions_ = {};
    if (mode_ == CarvingMode::Photo) {
        // The two photo files are read once per flow. If either fails, both sets are cleared and
        // photoLoaded_ stays false, so a later Prepare reads both again.
        if (!photoLoaded_ &&
            (!definitions_.LoadDefinitionFile(PhotoGeneralFile, KindGeneral, defError) ||
             !definitions_.LoadDefinitionFile(PhotoAdvancedFile, KindAdvance, defError))) {
            definitions_.GeneralTypes().Clear();
            definitions_.AdvanceTypes().Clear();
            r.definitionError = defError;
            return fail(CarvingCheck::DefinitionFailed);
        }
        photoLoaded_ = true;
        for (const auto& t : types) {
            bool known = false;
            // A type is known when a row of either set has the same extension with a leading dot,
            // ignoring case, so "jpg" matches ".JPG".
            for (const auto* set : {&definitions_.GeneralTypes(), &definitions_.AdvanceTypes()})
                for (const auto& row : set->types)
                    known = known || EqualsIgnoreCase(row.extension, "." + t);
            if (!known) {
                r.type = t;
                return fail(CarvingCheck::UnknownType);
            }
        }
        searchOptions_.photoTypes = types;
    } else {
        // The first name that CheckOnly returns is reported as unknown. The count check below then
        // needs at least one checked row, whether the rows came from the request or from earlier
        // check marks.
        if (!search_.PrepareExtensionList(defError)) {
            r.definitionError = defError;
            return fail(CarvingCheck::DefinitionFailed);
        }
        if (!types.empty()) {
            const auto unknown = definitions_.Extensions().CheckOnly(types);
            if (!unknown.empty()) {
                r.type = unknown.front();
                return fail(CarvingCheck::UnknownType);
            }
        }
        if (definitions_.Extensions().CheckedCount() == 0) return fail(CarvingCheck::NoTypeChosen);
    }

    // The destination.
    if (request.destination.empty()) return fail(CarvingCheck::NoDestination);
    // create_directories reports through ec instead of throwing, and an existing folder is not an
    // error; is_directory then refuses a path that names something other than a folder.
    std::error_code ec;
    std::filesystem::create_directories(request.destination, ec);
    if (ec || !std::filesystem::is_directory(request.destination, ec))
        return fail(CarvingCheck::DestinationUnusable);
    // Both output folders are tested, whatever request.thorough is; a missing or empty folder
    // passes.
    for (bool thorough : {false, true}) {
        const auto folder = search_.OutputFolder(request.destination, thorough);
        if (std::filesystem::exists(folder, ec) && !std::filesystem::is_empty(folder, ec)) {
            r.folder = folder;
            return fail(CarvingCheck::DestinationHoldsEarlier);
        }
    }

    searchOptions_.start = startField_;
    // The engine's end is the last sector read: never past the medium.
    searchOptions_.end = std::min(endField_, total - 1);
    searchOptions_.thorough = request.thorough;
    searchOptions_.keepTails = request.keepTails;
    searchOptions_.destination = request.destination;
    searchOptions_.deviceName = request.devicePath;
    prepared_ = true;
    return r;
}

ButtonEffect CarvingSearchFlow::Start() {
    // Refused while nothing is prepared or the slot still runs; clearing prepared_ means the next
    // Start needs a new Prepare.
    if (!prepared_ || runner_.Running(ScanSlot)) return ButtonEffect::None;
    prepared_ = false; // one search per preparation
    // A fresh stop source is made because a stop requested on the old one stays requested.
    stop_ = std::stop_source{};
    runner_.Launch(ScanSlot, [this] { Worker(); });
    return ButtonEffect::Started;
}

void CarvingSearchFlow::Worker() {
    // The front end hears of the end however the search ends.
    struct Finish {
        const std::function<void()>& finished;
        ~Finish() {
            if (finished) finished();
        }
    } finish{options_.finished};
    // With no view, Run reports to one static default observer shared by every flow.
    static CarvingSearchObserver none;
    CarvingSearchObserver& observer = options_.view ? *options_.view : none;
    // Run gets an opener for the stored device path, not the disk that was passed to Prepare.
    result_ = search_.Run(OpenerForPath(searchOptions_.deviceName), searchOptions_, observer,
                          stop_.get_token(), options_.mediaRemoved);
}

ButtonEffect CarvingSearchFlow::Stop() {
    // Stop only sends the request; Started means the request was sent, and the search then ends on
    // its own.
    if (!runner_.Running(ScanSlot)) return ButtonEffect::None;
    stop_.request_stop();
    return ButtonEffect::Started;
}

void CarvingSearchFlow::Wait() {
    runner_.Join(ScanSlot);
}

} // namespace vos
