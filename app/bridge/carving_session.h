// The Photo, Video and Signature Search windows' side of the carving-search flow: it words what
// the flow refuses on "Next" of the options page (through the prompts), keeps the extension list
// the window shows, and carries the search worker's reports to the window as queued signals, so
// the scan never waits for the window to draw.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "app/bridge/qt_prompts.h"
#include "engine/carving/carving_search.h"
#include "engine/carving/extension_list.h"
#include "engine/flows/carving_search_flow.h"

namespace vos::app {

// A finished carved file as the window needs it.
struct CarvedFileInfo {
    QString name;      // GNDR00001.JPG, MP400001.MP4
    QString extension; // without the dot
    QString path;      // the file written
    bool thorough = false;
    bool stopping = false; // finished because the search was stopped
    bool written = false;
    bool damaged = false;
    QByteArray prefix; // the first bytes, for a picture not written whole (Photo Search)
    QImage preview;    // the small picture the format check made (whole JPEG photos)
};

struct CarvingStart {
    std::string devicePath;
    std::uint64_t start = 0, end = 0; // the range fields, end inclusive
    std::uint64_t mediumSectors = 0;  // 0: not known
    std::filesystem::path destination;
    bool thorough = true;
    bool keepTails = false;
};

// Words for what "Next" on the options page refuses besides the range.
inline constexpr const char* MsgEndPastTheDrive =
    "The value of \xE2\x80\x98"
    "End Sector\xE2\x80\x99 lies past the last sector of the Drive.";
inline constexpr const char* MsgChooseDestination =
    "Please choose the folder where the recovered data will be saved (\xE2\x80\x98"
    "Browse\xE2\x80\x99).";
inline constexpr const char* MsgDestinationUnusableFormat =
    "The folder %1 cannot be created or written to. Choose a folder on another drive that you "
    "can write to.";
inline constexpr const char* MsgDestinationHoldsEarlierFormat =
    "The folder %1 already holds the files of an earlier search, whose names this search would "
    "use again. Choose another destination, or move those files away first.";

class CarvingSession : public QObject, public CarvingSearchObserver {
    Q_OBJECT
public:
    CarvingSession(CarvingMode mode, QtPrompts& prompts, MediaRemovedPrompt* mediaRemoved,
                   QObject* parent = nullptr);
    ~CarvingSession() override; // stops the search and waits for it

    CarvingMode Mode() const { return mode_; }

    // Video and Signature Search: fills the extension list from both definition files (rows of an
    // earlier visit keep their check marks). False after the message when a file cannot be read.
    bool LoadExtensions();
    ExtensionList& Extensions() { return flow_->Extensions(); }

    // "Next" on the options page: the flow checks the range, the types and the destination (the
    // message that refuses them is shown; a medium that cannot be opened shows the media-removed
    // window, whose "Retry and Continue..." tries again) and starts the search. False when
    // refused or one runs.
    bool Start(const CarvingStart& request);
    // "Stop": the search ends at its next check and keeps the files written so far.
    void Stop();
    bool StopRequested() const { return stopRequested_; }
    bool Running() const { return running_; }
    // Waits for the worker (tests, closing).
    void Wait();

    // The folder the search writes below: destination/Vosterine Mobile Phone Recovery/<Mode>
    // Search.
    std::filesystem::path OutputFolder() const;
    const std::filesystem::path& Destination() const { return destination_; }
    const CarvingSearch& Search() const { return flow_->Search(); }
    // After Finished.
    const CarvingSearchResult& Result() const { return flow_->Result(); }

    // CarvingSearchObserver, called on the worker.
    void OnStatus(std::string_view text) override;
    void OnSector(std::uint64_t current, std::uint64_t end) override;
    void OnProgress(int bar, const ProgressBar& state) override;
    void OnMessage(std::string_view text) override;
    void OnCarvedFile(const CarvedFileReport& report) override;

signals:
    void StatusLine(QString text);
    void PassDescription(QString text);
    void Sector(quint64 current, quint64 end);
    void Progress(int position, int maximum);
    void FileCarved(vos::app::CarvedFileInfo file);
    void Finished();

private:
    bool Refuse(const QString& text);
    // Whether a progress report is sent now: at most 25 a second, the first and last always.
    static bool Due(std::chrono::steady_clock::time_point& last, bool final);

    CarvingMode mode_;
    QtPrompts& prompts_;
    MediaRemovedPrompt* mediaRemoved_;
    std::unique_ptr<CarvingSearchFlow> flow_;
    std::filesystem::path destination_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false};
    std::chrono::steady_clock::time_point lastSector_{}, lastProgress_{};
};

} // namespace vos::app

Q_DECLARE_METATYPE(vos::app::CarvedFileInfo)
