#include "app/bridge/carving_session.h"

#include "engine/discovery/selection.h"

namespace vos::app {
namespace {

QString Q(std::string_view t) {
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

} // namespace

CarvingSession::CarvingSession(CarvingMode mode, QtPrompts& prompts,
                               MediaRemovedPrompt* mediaRemoved, QObject* parent)
    : QObject(parent), mode_(mode), prompts_(prompts), mediaRemoved_(mediaRemoved),
      definitions_(FindDataDirectory()), search_(mode, definitions_) {
    qRegisterMetaType<CarvedFileInfo>();
}

CarvingSession::~CarvingSession() {
    stop_.request_stop();
    Wait();
}

void CarvingSession::Wait() {
    if (!worker_.joinable()) return;
    QtPrompts::Joining joining(prompts_); // a prompt the worker still waits for answers at once
    worker_.join();
}

bool CarvingSession::LoadExtensions() {
    DefinitionError error;
    if (search_.PrepareExtensionList(error)) return true;
    prompts_.ShowMessage(error.Message());
    return false;
}

std::filesystem::path CarvingSession::OutputFolder() const {
    return search_.OutputFolder(destination_, false).parent_path();
}

bool CarvingSession::Refuse(const QString& text) {
    prompts_.ShowMessage(text.toStdString());
    return false;
}

bool CarvingSession::Start(const CarvingStart& request) {
    if (running_) return false;
    if (request.end <= request.start) return Refuse(QString::fromUtf8(MsgEndSectorNotAboveStart));
    if (mode_ == CarvingMode::Photo) {
        DefinitionError error;
        if (!photoLoaded_ &&
            (!definitions_.LoadDefinitionFile(PhotoGeneralFile, KindGeneral, error) ||
             !definitions_.LoadDefinitionFile(PhotoAdvancedFile, KindAdvance, error)))
            return Refuse(QString::fromStdString(error.Message()));
        photoLoaded_ = true;
    } else if (definitions_.Extensions().CheckedCount() == 0) {
        return Refuse(QString::fromUtf8(MsgSelectExtension));
    }
    if (request.destination.empty()) return Refuse(QString::fromUtf8(MsgChooseDestination));
    std::error_code ec;
    std::filesystem::create_directories(request.destination, ec);
    if (ec || !std::filesystem::is_directory(request.destination, ec))
        return Refuse(QString::fromUtf8(MsgDestinationUnusableFormat)
                          .arg(QString::fromStdString(request.destination.string())));
    // Carved names restart at 00001 in every search: never write over an earlier search's files.
    for (bool thorough : {false, true}) {
        const auto folder = search_.OutputFolder(request.destination, thorough);
        if (std::filesystem::exists(folder, ec) && !std::filesystem::is_empty(folder, ec))
            return Refuse(QString::fromUtf8(MsgDestinationHoldsEarlierFormat)
                              .arg(QString::fromStdString(folder.string())));
    }

    CarvingSearchOptions options;
    options.start = request.start;
    // The last sector read never lies past the medium.
    options.end =
        request.mediumSectors > 0 ? std::min(request.end, request.mediumSectors - 1) : request.end;
    options.thorough = request.thorough;
    options.keepTails = request.keepTails;
    options.destination = request.destination;
    options.deviceName = request.devicePath;
    destination_ = request.destination;

    if (worker_.joinable()) worker_.join();
    stop_ = std::stop_source{};
    running_ = true;
    result_ = {};
    worker_ = std::jthread([this, options, device = request.devicePath](std::stop_token) {
        try {
            result_ = search_.Run(OpenerForPath(device), options, *this, stop_.get_token(),
                                  mediaRemoved_);
            if (result_.definitionFailed) OnMessage(result_.definitionError.Message());
            if (result_.outputFailed)
                OnMessage("Could not write " + result_.outputError +
                          ". Free some space or choose another destination.");
        } catch (const std::exception& e) {
            OnMessage(e.what());
        }
        running_ = false;
        emit Finished();
    });
    return true;
}

void CarvingSession::Stop() {
    if (running_) stop_.request_stop();
}

void CarvingSession::OnStatus(std::string_view text) {
    if (text == MsgScanRunning || text == MsgScanEnded)
        emit StatusLine(Q(text));
    else
        emit PassDescription(Q(text));
}

bool CarvingSession::Due(std::chrono::steady_clock::time_point& last, bool final) {
    // A window redraws some 30 times a second: more updates only cost the scan.
    const auto now = std::chrono::steady_clock::now();
    if (!final && now - last < std::chrono::milliseconds(40)) return false;
    last = now;
    return true;
}

void CarvingSession::OnSector(std::uint64_t current, std::uint64_t end) {
    if (Due(lastSector_, current >= end)) emit Sector(current, end);
}

void CarvingSession::OnProgress(int bar, const ProgressBar& state) {
    if (bar != 0 ||
        !Due(lastProgress_, state.Position() == 0 || state.Position() >= state.Maximum()))
        return;
    emit Progress(int(state.Position()), int(state.Maximum()));
}

void CarvingSession::OnMessage(std::string_view text) {
    prompts_.ShowMessage(text);
}

void CarvingSession::OnCarvedFile(const CarvedFileReport& r) {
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
    if (!r.preview.Empty())
        info.preview = QImage(r.preview.rgb.data(), r.preview.width, r.preview.height,
                              r.preview.width * 3, QImage::Format_RGB888)
                           .copy();
    emit FileCarved(std::move(info));
}

} // namespace vos::app
