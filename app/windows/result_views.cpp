/*
 * Implements the result views: a folder tree over ResultTreeModel, a sortable file list over
 * ListingModel seen through ListingSortModel, and a two-column property list. The views do no
 * recovery work themselves. Selection changes and menu commands leave as signals that carry tree
 * nodes or listing rows. The file list passes every row it reports through sort_.mapToSource, so
 * receivers get ListingModel rows rather than the sorted order on screen.
 */
#include "app/windows/result_views.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

#include "app/windows/window_texts.h"

namespace vos::app {

// The member model_ is built with this view as its parent and passed to setModel by address.
ResultTreeView::ResultTreeView(QWidget* parent) : QTreeView(parent), model_(this) {
    setModel(&model_);
    setHeaderHidden(true);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setAccessibleName("Recovered folders");
    // Connected after setModel because selectionModel() exists only once a model is set. Only the
    // first selected index is reported.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                // A change that only deselects passes an empty selection, and nothing is emitted.
                if (!selected.indexes().isEmpty())
                    emit FolderSelected(ResultTreeModel::NodeOf(selected.indexes().first()));
            });
}

void ResultTreeView::Save(quint64 node) {
    emit SaveRequested(node);
}

void ResultTreeView::contextMenuEvent(QContextMenuEvent* event) {
    // No menu on an empty tree, or when the callback refuses. Without a callback, any non-empty
    // tree gets the menu.
    if (model_.rowCount() == 0 || (menuAllowed_ && !menuAllowed_())) return;
    const QModelIndex at = indexAt(event->pos());
    // A right-click on blank space still offers Save, with NoTreeNode as the node.
    const quint64 node = at.isValid() ? ResultTreeModel::NodeOf(at) : NoTreeNode;
    QMenu menu(this);
    connect(menu.addAction("Save"), &QAction::triggered, this, [this, node] { Save(node); });
    menu.exec(event->globalPos());
}

FileListView::FileListView(QWidget* parent) : QTreeView(parent), model_(this), sort_(this) {
    // The view shows the proxy, not the listing, so view indexes must be mapped back through sort_
    // before they are used as listing rows.
    sort_.setSourceModel(&model_);
    setModel(&sort_);
    setRootIsDecorated(false);
    setAlternatingRowColors(true);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAccessibleName("Files");
    QPalette p = palette();
    // Fixed white and pale blue rows replace the palette's own alternating colours.
    p.setColor(QPalette::Base, QColor(255, 255, 255));
    p.setColor(QPalette::AlternateBase, QColor(236, 243, 250));
    setPalette(p);
    QHeaderView* h = header();
    h->setSectionsMovable(true);
    h->setSectionsClickable(true);
    // The sort indicator stays hidden until the first click on a header.
    h->setSortIndicatorShown(false);
    connect(h, &QHeaderView::sectionClicked, this, &FileListView::ClickHeader);
    h->resizeSection(ListingModel::Column(ListingColumn::Name), 145);
    // Columns from Type up to FirstHiddenColumn start at 60 pixels; the columns from
    // FirstHiddenColumn on start hidden.
    for (int c = ListingModel::Column(ListingColumn::Type); c < ListingModel::FirstHiddenColumn;
         ++c)
        h->resizeSection(c, 60);
    for (int c = ListingModel::FirstHiddenColumn; c < model_.columnCount(); ++c) HideColumn(c);
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) emit OpenRequested(sort_.mapToSource(i).row());
    });
}

void FileListView::ClickHeader(int column) {
    // SortToggle chooses the order for the clicked column; the proxy sorts by it and the indicator
    // is set to match.
    const Qt::SortOrder order = toggle_.Click(column);
    sort_.sort(column, order);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(column, order);
}

void FileListView::SetDeepColumns() {
    model_.SetDeepColumns(true);
    // After the switch, every column from FirstHiddenColumn to the current column count is hidden
    // again.
    for (int c = ListingModel::FirstHiddenColumn; c < model_.columnCount(); ++c) HideColumn(c);
}

void FileListView::HideColumn(int column) {
    header()->hideSection(column);
}

void FileListView::ShowColumn(int column, int width) {
    header()->showSection(column);
    header()->resizeSection(column, width);
}

void FileListView::AutoSizeColumns() {
    for (int c = 0; c < sort_.columnCount(); ++c) {
        if (header()->isSectionHidden(c)) continue;
        // Each shown column is fitted to its contents, Name is kept at 145 pixels or more, and no
        // column stays narrower than its heading.
        resizeColumnToContents(c);
        if (c == ListingModel::Column(ListingColumn::Name))
            header()->resizeSection(c, std::max(columnWidth(c), 145));
        const int headingWidth = header()->sectionSizeHint(c);
        if (header()->sectionSize(c) < headingWidth) header()->resizeSection(c, headingWidth);
    }
}

std::vector<int> FileListView::SelectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        rows.push_back(sort_.mapToSource(i).row());
    // Source rows in ascending order, whatever the on-screen order; selectedRows gives one index
    // per fully selected row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FileListView::Open() {
    const QModelIndex current = currentIndex();
    if (current.isValid()) emit OpenRequested(sort_.mapToSource(current).row());
}

void FileListView::Save() {
    emit SaveRequested(SelectedRows());
}

void FileListView::SaveAll() {
    selectAll();
    const int rows = sort_.rowCount();
    if (rows > 0) {
        // In extended selection, setCurrentIndex replaces the selection with that row, so
        // selectAll runs again after it.
        setCurrentIndex(sort_.index(rows - 1, 0));
        selectAll();
        scrollTo(sort_.index(rows - 1, 0));
    }
    // Emitted even for an empty list, with no rows.
    emit SaveAllRequested(SelectedRows());
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    // Only Ctrl with the keypad plus sizes the columns; plus on the main keyboard goes to the tree
    // view.
    if (event->key() == Qt::Key_Plus && (event->modifiers() & Qt::ControlModifier) &&
        (event->modifiers() & Qt::KeypadModifier)) {
        AutoSizeColumns();
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileListView::contextMenuEvent(QContextMenuEvent* event) {
    if (model_.rowCount() == 0) return; // only once a scan has produced results
    QMenu menu(this);
    QAction* open = menu.addAction("Open");
    menu.addSeparator();
    QAction* save = menu.addAction("Save");
    QAction* saveAll = menu.addAction("Save All");
    // exec() blocks until the menu closes. A dismissed menu returns null, which matches none of
    // the actions.
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == open)
        Open();
    else if (chosen == save)
        Save();
    else if (chosen == saveAll)
        SaveAll();
}

PropertyPane::PropertyPane(QWidget* parent, int nameWidth) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderLabels({QString::fromUtf8(NameColumn), QString::fromUtf8(ValueColumn)});
    setRootIsDecorated(false);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // nameWidth sizes the Name column, and Value stretches to fill the rest.
    header()->resizeSection(0, nameWidth);
    header()->setStretchLastSection(true);
    setAccessibleName(PropertiesCaption);
}

void PropertyPane::SetRows(const std::vector<PropertyRow>& rows) {
    // Each call rebuilds the list from scratch; the widget owns the items parented to it.
    clear();
    for (const PropertyRow& r : rows) {
        auto* item = new QTreeWidgetItem(
            this, {QString::fromStdString(r.name), QString::fromStdString(r.value)});
        item->setData(0, Qt::AccessibleTextRole, QString::fromStdString(r.name));
        item->setData(1, Qt::AccessibleTextRole, QString::fromStdString(r.value));
    }
}

QString PropertyPane::Value(const QString& name) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->text(0) == name) return topLevelItem(i)->text(1);
    return {};
}

} // namespace vos::app
