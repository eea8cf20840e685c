// The flows' view and scan observer as Qt signals. Workers call it from their threads; the
// signals reach the windows queued on the windows' thread, so a worker never touches a widget.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/bridge/qt_save_progress.h"
#include "engine/flows/basic_search_flow.h"

namespace vos::app {

class QtFlowView : public QObject, public BasicFlowView {
    Q_OBJECT
public:
    using QObject::QObject;

    void OnStateChanged(BasicFlowState state) override { emit StateChanged(int(state)); }
    void OnRangeText(std::string_view text) override { emit RangeText(Q(text)); }
    void OnCountsText(std::string_view text) override { emit CountsText(Q(text)); }
    void OnTitle(std::string_view text) override { emit Title(Q(text)); }
    void OnStatus(std::string_view text) override { emit Status(Q(text)); }
    void OnSector(std::uint64_t current, std::uint64_t end) override { emit Sector(current, end); }
    void OnProgress(int bar, const ProgressBar& state) override {
        emit Progress(bar, int(state.Position()), int(state.Maximum()));
    }
    void OnCount(std::string_view what, std::uint64_t value) override {
        emit Count(Q(what), value);
    }
    void OnSaveEnded(const SaveSummary& s) override {
        if (saveProgress_) saveProgress_->Finished(s);
    }
    void OnLogSaveEnded() override { emit LogSaveEnded(); }
    // Deep Search's instruction line (the page's own line, apart from the status).
    void OnInstruction(std::string_view text) { emit Instruction(Q(text)); }
    // Where the end of a save is reported.
    void SetSaveProgress(QtSaveProgress* progress) { saveProgress_ = progress; }

signals:
    void StateChanged(int state);
    void RangeText(QString text);
    void CountsText(QString text);
    void Title(QString text);
    void Status(QString text);
    void Sector(quint64 current, quint64 end);
    void Progress(int bar, int position, int maximum);
    void Count(QString what, quint64 value);
    void Instruction(QString text);
    void LogSaveEnded();

private:
    QtSaveProgress* saveProgress_ = nullptr;
    static QString Q(std::string_view t) {
        return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
};

} // namespace vos::app
