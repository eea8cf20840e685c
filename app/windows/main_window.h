// The main window: the five search modes with their "Go" buttons, the periphery buttons and the
// exit question. "Go" opens the mode's window while this one waits disabled behind it; a second
// "Go" while a mode window exists does nothing; "Back" in the mode window brings this one back.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <array>
#include <vector>

#include "app/bridge/qt_prompts.h"
#include "engine/discovery/drive_context.h"
#include "engine/output/temporary_copies.h"

class QPushButton;
class QProgressBar;
class QTimer;

namespace vos::app {

class SearchDialog;

// The popup shown while a mode window starts: its bar fills by one step per 80 ms tick and stays
// full after 100 ticks.
class LoadingPopup : public QDialog {
    Q_OBJECT
public:
    explicit LoadingPopup(QWidget* parent);
    void Tick();
    int Ticks() const { return ticks_; }
    QProgressBar* Bar() const { return bar_; }

private:
    QProgressBar* bar_;
    int ticks_ = 0;
};

struct MainWindowOptions {
    DriveSources sources;
    TemporaryCopies* temporaryCopies = nullptr;
    // Called after the exit question was answered Yes (clean-up, then the process ends).
    std::function<void()> exitProgram;
};

class MainWindow : public QDialog {
    Q_OBJECT
public:
    explicit MainWindow(MainWindowOptions options, QWidget* parent = nullptr);
    ~MainWindow() override;

    QtPrompts& Prompts() { return prompts_; }
    QPushButton* GoButton(SearchKind kind) const { return go_[int(kind) - 1]; }
    QPushButton* ExitButton() const { return exit_; }
    SearchDialog* ModeDialog() const;
    LoadingPopup* Popup() const { return popup_; }

    // "Go" of a mode; false when a mode window is already open.
    bool Go(SearchKind kind);
    // A recovery log given on the command line: opens its search, or says why it cannot.
    void OpenCommandLineLog(const QString& path);
    // "Exit" and the close box: asks, and ends the program on Yes.
    void AskExit();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void ReturnFromMode();
    // Hides the mode window and deletes it once its events are done.
    void RetireMode();
    // A log of the other mode that the mode window handed on: it closes, the window of `kind`
    // opens and loads the log.
    void SwitchMode(SearchKind kind, const QString& logPath);
    // The splash in front of the mode window while it loads the command line's log.
    void ShowSplashWhileLoading();

    MainWindowOptions options_;
    QtPrompts prompts_;
    std::array<QPushButton*, 5> go_{};
    QPushButton* exit_ = nullptr;
    QPointer<SearchDialog> dialog_;
    // Mode windows that were closed and await their deferred deletion; they use prompts_, so
    // they never outlive this window.
    std::vector<QPointer<SearchDialog>> retired_;
    QPointer<LoadingPopup> popup_;
    QTimer* popupTimer_;
};

} // namespace vos::app
