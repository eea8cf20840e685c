// The thumbnail list of Photo Search: an icon view of 100 x 100 thumbnails, five per row on a
// 135-pixel grid, each named after its carved file. Thumbnails decoded on the decoder's thread are
// added in batches ten times a second, so thousands of them keep the window responsive; the
// list is emptied every 2000 with its notice. A double-click opens the carved file.
#pragma once

#include <QListView>
#include <QTimer>
#include <vector>

#include "app/models/thumbnails.h"

class QLabel;

namespace vos::app {

class ThumbnailList : public QListView {
    Q_OBJECT
public:
    explicit ThumbnailList(QWidget* parent = nullptr);

    // A carved picture to show: decoded off the windows' thread, then added in order.
    void Add(const QString& name, const QString& path, const QByteArray& bytes,
             const QImage& preview = {});
    // Adds what is decoded so far (the batch timer does this on its own).
    void Flush();
    // The scan has ended: what is decoded from now on is added at once.
    void ScanEnded();
    // Empties the list (a new scan, "Back").
    void Clear();
    // Thumbnails given and not yet shown.
    int Waiting() const;
    ThumbnailModel& Model() { return model_; }
    ThumbnailDecoder& Decoder() { return decoder_; }

    QSize sizeHint() const override;
    void doItemsLayout() override;

signals:
    // The list was emptied after 2000 thumbnails.
    void Cleared();
    void OpenRequested(QString path);

private:
    void OnDecoded(Thumbnail thumbnail);

    ThumbnailModel model_;
    ThumbnailDecoder decoder_;
    std::vector<Thumbnail> ready_;
    QTimer batch_;
    int given_ = 0;
    int shown_ = 0;
    int discard_ = 0;
    bool draining_ = false;
};

} // namespace vos::app
