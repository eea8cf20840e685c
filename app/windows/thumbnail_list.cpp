#include "app/windows/thumbnail_list.h"

#include <QScrollBar>
#include <QStyledItemDelegate>

namespace vos::app {
namespace {

// Each item is as wide as the grid allows, so a whole name such as GNDR00001.JPG shows under its
// thumbnail.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {ThumbnailGrid - 4, ThumbnailSide + option.fontMetrics.lineSpacing() + 10};
    }
};

} // namespace

ThumbnailList::ThumbnailList(QWidget* parent) : QListView(parent), model_(this), decoder_(this) {
    setModel(&model_);
    setItemDelegate(new ThumbnailDelegate(this));
    setViewMode(QListView::IconMode);
    // Items stay where they are placed: five per row on the 135-pixel grid.
    setMovement(QListView::Free);
    setDragEnabled(false);
    setAcceptDrops(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setWrapping(true);
    setResizeMode(QListView::Fixed);
    setUniformItemSizes(true);
    setIconSize(QSize(ThumbnailSide, ThumbnailSide));
    setGridSize(QSize(ThumbnailGrid, ThumbnailGrid));
    setSpacing(0);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setLayoutMode(QListView::SinglePass);
    setAccessibleName("Thumbnails");

    // Some ten batches a second: the list grows smoothly and is laid out once per batch, not once
    // per thumbnail.
    batch_.setInterval(100);
    connect(&batch_, &QTimer::timeout, this, &ThumbnailList::Flush);
    connect(&decoder_, &ThumbnailDecoder::Decoded, this, &ThumbnailList::OnDecoded);
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit OpenRequested(model_.At(index.row()).path);
    });
}

QSize ThumbnailList::sizeHint() const {
    const int scroll = verticalScrollBar()->sizeHint().width();
    return {ThumbnailMargin + ThumbnailsPerRow * ThumbnailGrid + scroll + 2 * frameWidth(),
            ThumbnailMargin + 3 * ThumbnailGrid};
}

void ThumbnailList::Add(const QString& name, const QString& path, const QByteArray& bytes,
                        const QImage& preview) {
    ++given_;
    decoder_.Decode(name, path, bytes, preview);
    if (!batch_.isActive()) batch_.start();
}

void ThumbnailList::OnDecoded(Thumbnail thumbnail) {
    if (discard_ > 0) { // given before the list was emptied
        --discard_;
        return;
    }
    ready_.push_back(std::move(thumbnail));
    // Once the scan has ended nothing more is coming: the last pictures show as they are done.
    if (draining_ && decoder_.Pending() == 0) Flush();
}

void ThumbnailList::ScanEnded() {
    draining_ = true;
    Flush();
}

void ThumbnailList::Flush() {
    if (ready_.empty()) {
        if (Waiting() == 0) batch_.stop();
        return;
    }
    std::vector<Thumbnail> items;
    items.swap(ready_);
    shown_ += static_cast<int>(items.size());
    const int cleared = model_.Append(std::move(items));
    executeDelayedItemsLayout();
    scrollToBottom();
    if (cleared > 0) emit Cleared();
}

void ThumbnailList::doItemsLayout() {
    // The view's own flow would wrap at its width: every layout ends with the items on the grid.
    QListView::doItemsLayout();
    for (int row = 0; row < model_.rowCount(); ++row)
        setPositionForIndex(ThumbnailPosition(row), model_.index(row));
}

void ThumbnailList::Clear() {
    // Pictures still being decoded are dropped as they arrive.
    discard_ = given_ - shown_ - static_cast<int>(ready_.size());
    ready_.clear();
    draining_ = false;
    model_.Clear();
    given_ = shown_ = 0;
    model_.ResetTotal();
}

int ThumbnailList::Waiting() const {
    return given_ - shown_;
}

} // namespace vos::app
