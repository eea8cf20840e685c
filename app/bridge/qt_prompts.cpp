#include "app/bridge/qt_prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

#include "app/windows/notices.h"
#include "app/windows/window_texts.h"
#include "engine/partitions/lost_partition_search.h"

namespace vos::app {

QtPrompts::QtPrompts(QWidget* window) : window_(window) {
    // The prompts live on the thread of the windows whatever thread makes them.
    if (QCoreApplication::instance()) moveToThread(QCoreApplication::instance()->thread());
}

int QtPrompts::OnWindowThread(const std::function<int()>& ask) {
    if (QThread::currentThread() == thread()) return ask();
    int answer = -1;
    QMetaObject::invokeMethod(
        this, [&] { answer = ask(); }, Qt::BlockingQueuedConnection);
    return answer;
}

int QtPrompts::Dialog(PromptKind kind, const std::string& text,
                      const std::vector<std::string>& buttons, bool defaultNo) {
    return OnWindowThread([&]() -> int {
        if (answerer_) return answerer_(kind, text, buttons);
        const QString qtext = QString::fromStdString(text);
        switch (kind) {
        case PromptKind::Message: {
            if (text == MsgNotPossibleInBasic) {
                ShowNotPossibleNotice(window_);
                return 0;
            }
            QMessageBox box(QMessageBox::Information, QString::fromUtf8(MessageTitle), qtext,
                            QMessageBox::Ok, window_);
            box.setAccessibleName(MessageTitle);
            box.exec();
            return 0;
        }
        case PromptKind::YesNo: {
            QMessageBox box(QMessageBox::Question, QString::fromUtf8(MessageTitle), qtext,
                            QMessageBox::Yes | QMessageBox::No, window_);
            box.setAccessibleName(MessageTitle);
            box.setDefaultButton(defaultNo ? QMessageBox::No : QMessageBox::Yes);
            return box.exec() == QMessageBox::Yes ? 1 : 0;
        }
        case PromptKind::Notice:
            break;
        }
        if (!buttons.empty() && buttons[0] == WholeDiskGoButton)
            return ShowWholeDiskNotice(window_);
        if (!buttons.empty() && buttons[0] == LogicalScanButton) {
            const int choice = ShowLogicalScanNotice(window_, qtext);
            return choice == 0 || choice == 1 ? choice : -1;
        }
        if (!buttons.empty() && buttons[0] == StandardModeName)
            return ChoosePartitionSearchMode(window_);
        QStringList labels;
        for (const std::string& b : buttons) labels << QString::fromStdString(b);
        NoticeDialog notice(window_, {}, {qtext}, labels);
        return notice.exec();
    });
}

void QtPrompts::ShowMessage(std::string_view text) {
    Dialog(PromptKind::Message, std::string(text), {}, false);
}

bool QtPrompts::AskYesNo(std::string_view text, bool defaultNo) {
    return Dialog(PromptKind::YesNo, std::string(text), {}, defaultNo) == 1;
}

int QtPrompts::ChooseNotice(std::string_view text, const std::vector<std::string>& buttons) {
    return Dialog(PromptKind::Notice, std::string(text), buttons, false);
}

bool QtPrompts::SearchEntireDrive() {
    return ChooseNotice(MsgWholeDiskNotice, {WholeDiskGoButton, WholeDiskBackButton}) == 0;
}

int QtPrompts::ChooseScan(const std::string& drive) {
    const int choice =
        ChooseNotice(LogicalScanHeading(drive), {LogicalScanButton, PhysicalScanButton});
    return choice == 0 ? 1 : choice == 1 ? 2 : 0;
}

void QtPrompts::ShowNotPossibleInBasic() {
    ShowMessage(MsgNotPossibleInBasic);
}

} // namespace vos::app
