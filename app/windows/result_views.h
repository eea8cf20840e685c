// The views every search shows its results in: the folder tree with check boxes (and its "Save"
// menu), the file list
// (sortable by any column, alternating rows, hidden debug columns, Ctrl+keypad-plus sizes the
// columns) with its Open / Save / Save All menu, and the two-column "Name"/"Value" panes.
#pragma once

#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "app/models/listing_model.h"
#include "app/models/result_tree_model.h"
#include "engine/discovery/selection.h"

namespace vos::app {

class ResultTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit ResultTreeView(QWidget* parent = nullptr);
    ResultTreeModel& Model() { return model_; }
    // When the right-click menu ("Save") is offered: results are shown and no worker runs.
    void SetMenuAllowed(std::function<bool()> allowed) { menuAllowed_ = std::move(allowed); }
    // The menu's "Save" for the folder right-clicked, as the menu runs it.
    void Save(quint64 node);

signals:
    void FolderSelected(quint64 node);
    // "Save" of the menu; `node` is the folder the menu was opened on.
    void SaveRequested(quint64 node);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ResultTreeModel model_;
    std::function<bool()> menuAllowed_;
};

class FileListView : public QTreeView {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);
    ListingModel& Model() { return model_; }
    ListingSortModel& SortModel() { return sort_; }

    // Sorts as a click on the header of `column` does.
    void ClickHeader(int column);
    // Deep Search's columns: its own hidden headings and the hidden "FILE_SYS".
    void SetDeepColumns();
    void HideColumn(int column);
    void ShowColumn(int column, int width);
    // Sizes every shown column to its contents and heading.
    void AutoSizeColumns();
    // Rows of the listing (model rows) that are selected.
    std::vector<int> SelectedRows() const;
    // The context menu's commands, as the menu runs them.
    void Open();
    void Save();
    void SaveAll();

signals:
    void OpenRequested(int row);
    void SaveRequested(std::vector<int> rows);
    void SaveAllRequested(std::vector<int> rows);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ListingModel model_;
    ListingSortModel sort_;
    SortToggle toggle_;
};

// A "Name"/"Value" list.
class PropertyPane : public QTreeWidget {
    Q_OBJECT
public:
    explicit PropertyPane(QWidget* parent = nullptr, int nameWidth = 160);
    void SetRows(const std::vector<PropertyRow>& rows);
    // The value of the row named `name`, or an empty text.
    QString Value(const QString& name) const;
};

} // namespace vos::app
