/*
 * Connects the carving-search flow to the Photo, Video and Signature Search windows. The
 * constructor builds a threaded CarvingSearchFlow that uses this object as its view. Start opens
 * the medium once so the flow can check the request, words any refusal through the prompts, and
 * then starts the worker. The observer callbacks run on the worker: OnMessage goes straight to the
 * prompts, and the others become signals, with sector and progress reports thinned to one per 40
 * ms. running_ is set by Start and cleared either by the flow's finished callback or by a failed
 * start.
 */
#include "app/bridge/carving_session.h"

#include "engine/core/sector_source.h"
#include "engine/discovery/selection.h"

namespace vos::app {
namespace {

// Builds the QString from the view's explicit length, so the text need not end in a null byte.
QString Q(std::string_view t) {
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

} // namespace

CarvingSession::CarvingSession(CarvingMode mode, QtPrompts& prompts,
                               MediaRemovedPrompt* mediaRemoved, QObject* parent)
    : QObject(parent), mode_(mode), prompts_(prompts), mediaRemoved_(mediaRemoved) {
    // Registering the type lets FileCarved carry a CarvedFileInfo through queued connections from
    // the worker thread to the window.
    qRegisterMetaType<CarvedFileInfo>();
    CarvingFlowOptions options;
    options.workers = WorkerMode::Threaded;
    options.view = this;
    options.mediaRemoved = mediaRemoved;
    // running_ is cleared before Finished is emitted, so a slot that reacts to Finished already
    // sees Running() as false.
    options.finished = [this] {
        running_ = false;
        emit Finished();
    };
    flow_ = std::make_unique<CarvingSearchFlow>(mode, std::move(options));
}

CarvingSession::~CarvingSession() {
    // Stop comes before Wait, so closing does not sit through the rest of a scan.
    flow_->Stop();
    Wait();
}

// While Joining is held, the window thread can still answer a prompt the worker raises; otherwise
// flow_->Wait() and the worker's prompt would wait on each other.
void CarvingSession::Wait() {
    QtPrompts::Joining joining(prompts_); // a prompt the worker still waits for answers at once
    flow_->Wait();
}

bool CarvingSession::LoadExtensions() {
    DefinitionError error;
    // On failure the definition error is shown before false is returned.
    if (flow_->PrepareExtensionList(error)) return true;
    prompts_.ShowMessage(error.Message());
    return false;
}

std::filesystem::path CarvingSession::OutputFolder() const {
    return flow_->OutputFolder();
}

// Shows the text and returns false, so each refusal in Start is a single return.
bool CarvingSession::Refuse(const QString& text) {
    prompts_.ShowMessage(text.toStdString());
    return false;
}

bool CarvingSession::Start(const CarvingStart& start) {
    // The session's flag and the flow's own state are both checked; either one refuses a second
    // start.
    if (running_ || flow_->Running()) return false;
    CarvingRequest request;
    request.devicePath = start.devicePath;
    request.target.start = start.start;
    request.target.end = start.end;
    request.destination = start.destination;
    request.thorough = start.thorough;
    request.keepTails = start.keepTails;
    // Video and Signature Search search the types checked in the flow's extension list.

    // The medium is read once here for its size; while it cannot be opened, the media-removed
    // window asks whether to try again.
    std::unique_ptr<SectorSource> disk;
    // Retries only on RetryAndContinue. Any other answer, or no media-removed window at all
    // (treated as CancelSearching), returns false with no message.
    for (;;) {
        int error = 0;
        disk = FileSectorSource::Open(start.devicePath, &error);
        if (disk) break;
        const MediaRemovedAnswer answer =
            mediaRemoved_ ? mediaRemoved_->Ask(start.devicePath, start.start)
                          : MediaRemovedAnswer{MediaRemovedChoice::CancelSearching, false};
        if (answer.choice != MediaRemovedChoice::RetryAndContinue) return false;
    }
    // The handle is released as soon as Prepare has checked the request against it.
    const CarvingCheckResult check = flow_->Prepare(*disk, request);
    disk.reset();
    switch (check.check) {
    case CarvingCheck::Ready:
        break;
    // Every range and partition fault shares the one end-not-above-start message.
    case CarvingCheck::RangeIncomplete:
    case CarvingCheck::RangeInverted:
    case CarvingCheck::TooSmall:
    case CarvingCheck::NoPartitions:
    case CarvingCheck::NoSuchPartition:
        return Refuse(QString::fromUtf8(MsgEndSectorNotAboveStart));
    case CarvingCheck::PastEnd:
        return Refuse(QString::fromUtf8(MsgEndPastTheDrive));
    case CarvingCheck::DefinitionFailed:
        return Refuse(QString::fromStdString(check.definitionError.Message()));
    case CarvingCheck::UnknownType:
    case CarvingCheck::NoTypeChosen:
        return Refuse(QString::fromUtf8(MsgSelectExtension));
    case CarvingCheck::NoDestination:
        return Refuse(QString::fromUtf8(MsgChooseDestination));
    case CarvingCheck::DestinationUnusable:
        // %1 is the destination the user chose, whereas DestinationHoldsEarlier fills in
        // check.folder, the folder the flow found.
        return Refuse(QString::fromUtf8(MsgDestinationUnusableFormat)
                          .arg(QString::fromStdString(start.destination.string())));
    case CarvingCheck::DestinationHoldsEarlier:
        return Refuse(QString::fromUtf8(MsgDestinationHoldsEarlierFormat)
                          .arg(QString::fromStdString(check.folder.string())));
    }
    destination_ = start.destination;
    stopRequested_ = false;
    // running_ is set before the worker starts, so a quick finished callback clearing it cannot be
    // overwritten afterwards.
    running_ = true;
    // A start that does not report Started undoes running_ and refuses without a message.
    if (flow_->Start() != ButtonEffect::Started) {
        running_ = false;
        return false;
    }
    return true;
}

void CarvingSession::Stop() {
    // Does nothing when idle. stopRequested_ stays true until the next Start, so after Finished
    // the window can tell a stopped search from one that ran to its end.
    if (!running_) return;
    stopRequested_ = true;
    flow_->Stop();
}

void CarvingSession::OnStatus(std::string_view text) {
    // Only the two scan-state texts go to the status line; every other status text names the
    // current pass.
    if (text == MsgScanRunning || text == MsgScanEnded)
        emit StatusLine(Q(text));
    else
        emit PassDescription(Q(text));
}

// A final report is always sent; otherwise one is sent only if 40 ms have passed since the last
// one sent. For example, reports at 0, 10 and 45 ms: the first is sent because last starts at the
// clock's epoch, 10 is dropped, and 45 is sent.
bool CarvingSession::Due(std::chrono::steady_clock::time_point& last, bool final) {
    // A window redraws some 30 times a second: more updates only cost the scan.
    const auto now = std::chrono::steady_clock::now();
    if (!final && now - last < std::chrono::milliseconds(40)) return false;
    last = now;
    return true;
}

void CarvingSession::OnSector(std::uint64_t current, std::uint64_t end) {
    // current reaching end counts as final, so the last sector always gets through.
    if (Due(lastSector_, current >= end)) emit Sector(current, end);
}

void CarvingSession::OnProgress(int bar, const ProgressBar& state) {
    // Only bar 0 is forwarded. Position 0 and position at maximum count as final, so a bar's start
    // and completion are never dropped.
    if (bar != 0 ||
        !Due(lastProgress_, state.Position() == 0 || state.Position() >= state.Maximum()))
        return;
    emit Progress(int(state.Position()), int(state.Maximum()));
}

void CarvingSession::OnMessage(std::string_view text) {
    // Called on the worker; the message goes to the prompts directly instead of through a signal.
    prompts_.ShowMessage(text);
}

void CarvingSession::OnCarvedFile(const CarvedFileReport& r) {
    // Copies every field into Qt types, so the signal holds nothing that points into the worker's
    // report.
    CarvedFileInfo info;
    info.name = QString::fromStdString(r.fileName);
    info.extension = QString::fromStdString(r.extension);
    info.path = QString::fromStdString(r.path.string());
    info.thorough = r.thorough;
    info.stopping = r.stopping;
    info.written = r.written;
    info.damaged = r.damaged;
    // A picture written whole is decoded from its file; the bytes are copied only otherwise.
    if (mode_ == CarvingMode::Photo && !r.written && !r.prefix.empty())
        info.prefix = QByteArray(reinterpret_cast<const char*>(r.prefix.data()),
                                 static_cast<qsizetype>(r.prefix.size()));
    // The QImage wraps the report's buffer with a tight RGB888 stride of width*3 bytes; copy()
    // makes it own its pixels, so it outlives the report.
    if (!r.preview.Empty())
        info.preview = QImage(r.preview.rgb.data(), r.preview.width, r.preview.height,
                              r.preview.width * 3, QImage::Format_RGB888)
                           .copy();
    emit FileCarved(std::move(info));
}

} // namespace vos::app
