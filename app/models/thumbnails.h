// Thumbnails of carved photos: every picture becomes a 100 x 100 image, scaled to fit with its
// proportions kept, centred on opaque white with smooth scaling; data that does not decode shows
// the placeholder picture. The list model places five thumbnails per row on a 135-pixel grid and
// is emptied every 2000 thumbnails so that a long scan stays quick to show. Decoding runs on its
// own thread so neither the scan nor the window waits for it.
#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <map>
#include <vector>

namespace vos::app {

inline constexpr int ThumbnailSide = 100;
inline constexpr int ThumbnailGrid = 135;
inline constexpr int ThumbnailMargin = 35;
inline constexpr int ThumbnailsPerRow = 5;
inline constexpr int ThumbnailsClearEvery = 2000;
// How many nice steps the thread that decodes pictures runs below the program (and its scan).
inline constexpr int ThumbnailDecoderNice = 2;

// Where a picture of `source` pixels is drawn inside the 100 x 100 square: scaled by the smaller of
// 100 / width and 100 / height (small pictures are enlarged), the axis with room to spare centred
// (its offset truncated to whole pixels). Empty for an empty size.
QRectF ThumbnailRect(QSize source);

// The thumbnail of a decoded picture, or the placeholder when `picture` is null.
QImage MakeThumbnail(const QImage& picture);
// The picture shown for data that does not decode (made once).
const QImage& PlaceholderThumbnail();

// Decodes the picture of a carved file for its thumbnail: from the file when `path` names one,
// else from `bytes` (the first bytes of the file). Large pictures are decoded at a reduced size
// where the format allows it. Never throws; a null image when nothing decodes.
QImage DecodePicture(const QString& path, const QByteArray& bytes);

// The position of the item at `index` (from 0) of an emptied list: x = column * 135 + 35,
// y = row * 135 + 35, five per row.
QPoint ThumbnailPosition(int index);

struct Thumbnail {
    QString name; // GNDR00001.JPG
    QString path; // the carved file
    QImage image; // 100 x 100
};

class ThumbnailModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Appends thumbnails in order. A thumbnail that arrives while the list holds 2000 empties it
    // first and becomes its first item; returns how often the list was emptied.
    int Append(std::vector<Thumbnail> items);
    void Clear();
    const Thumbnail& At(int row) const { return items_[static_cast<std::size_t>(row)]; }
    // Thumbnails added since the last Clear() by the caller, emptied lists included.
    qint64 Total() const { return total_; }
    void ResetTotal() { total_ = 0; }

private:
    std::vector<Thumbnail> items_;
    qint64 total_ = 0;
};

// Decodes on a thread of its own (two on a machine of more than two cores), below the scan's
// priority, and hands the thumbnails on (Decoded, on this object's thread)
// in the order the files were given.
class ThumbnailDecoder : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailDecoder(QObject* parent = nullptr);
    ~ThumbnailDecoder() override;

    // Makes the thumbnail from `preview` when it is large enough, else decodes the file (or the
    // bytes).
    void Decode(const QString& name, const QString& path, const QByteArray& bytes,
                const QImage& preview = {});
    // Jobs given and not yet decoded.
    int Pending() const { return pending_.loadRelaxed(); }

signals:
    void Decoded(vos::app::Thumbnail thumbnail);

private:
    void Done(quint64 number, Thumbnail thumbnail);

    QThreadPool pool_;
    QAtomicInt pending_{0};
    quint64 given_ = 0, next_ = 0;
    std::map<quint64, Thumbnail> finished_;
};

} // namespace vos::app

Q_DECLARE_METATYPE(vos::app::Thumbnail)
