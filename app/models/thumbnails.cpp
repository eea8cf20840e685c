#include "app/models/thumbnails.h"

#include "app/models/png_picture.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vos::app {

QRectF ThumbnailRect(QSize source) {
    if (source.width() <= 0 || source.height() <= 0) return {};
    const double scale =
        std::min(double(ThumbnailSide) / source.width(), double(ThumbnailSide) / source.height());
    const double w = source.width() * scale;
    const double h = source.height() * scale;
    // The axis with room to spare is centred; the offset is truncated as whole pixels.
    const int x = w < ThumbnailSide ? int((ThumbnailSide - w) / 2) : 0;
    const int y = h < ThumbnailSide ? int((ThumbnailSide - h) / 2) : 0;
    return QRectF(x, y, w, h);
}

namespace {

QImage WhiteSquare() {
    QImage square(ThumbnailSide, ThumbnailSide, QImage::Format_RGB888);
    square.fill(Qt::white);
    return square;
}

QImage Draw(const QImage& source) {
    QImage square = WhiteSquare();
    if (source.dotsPerMeterX() > 0) square.setDotsPerMeterX(source.dotsPerMeterX());
    if (source.dotsPerMeterY() > 0) square.setDotsPerMeterY(source.dotsPerMeterY());
    const QRectF target = ThumbnailRect(source.size());
    // One smooth resampling to the whole-pixel size (averaging the pixels of a larger picture,
    // interpolating a smaller one), then drawn as it is at its offset.
    const QSize size(std::max(1, qRound(target.width())), std::max(1, qRound(target.height())));
    QImage picture = source;
    if (picture.size() != size)
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.isNull()) return {};
    QPainter painter(&square);
    painter.drawImage(QPoint(int(target.x()), int(target.y())), picture);
    return square;
}

QImage MakePlaceholder() {
    // A picture frame with a grey landscape and a question mark: "a photo, but not shown".
    QImage square = WhiteSquare();
    QPainter p(&square);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 150, 150), 2));
    p.setBrush(QColor(236, 236, 236));
    p.drawRoundedRect(QRectF(12, 18, 76, 64), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(190, 190, 190));
    QPainterPath hills;
    hills.moveTo(14, 80);
    hills.lineTo(38, 52);
    hills.lineTo(52, 66);
    hills.lineTo(64, 56);
    hills.lineTo(86, 80);
    hills.closeSubpath();
    p.drawPath(hills);
    p.drawEllipse(QPointF(68, 36), 7, 7);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(26);
    p.setFont(f);
    p.setPen(QColor(110, 110, 110));
    p.drawText(QRectF(12, 18, 56, 40), Qt::AlignCenter, QStringLiteral("?"));
    return square;
}

} // namespace

const QImage& PlaceholderThumbnail() {
    static const QImage placeholder = MakePlaceholder();
    return placeholder;
}

QImage MakeThumbnail(const QImage& picture) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return PlaceholderThumbnail();
    QImage drawn = Draw(picture);
    return drawn.isNull() ? PlaceholderThumbnail() : drawn;
}

namespace {

// The quick PNG decoder's picture of the file or the bytes, when it handles them.
QImage QuickPng(const QString& path, const QByteArray& bytes) {
    if (!QuickPngAvailable()) return {};
    if (path.isEmpty()) return LooksLikePng(bytes) ? DecodePngQuickly(bytes) : QImage();
    QFile file(path);
    constexpr qint64 largest = qint64(256) << 20;
    if (!file.open(QIODevice::ReadOnly) || file.size() > largest || !LooksLikePng(file.peek(8)))
        return {};
    // Read into memory this thread keeps (fresh megabytes for every file cost more than reading).
    thread_local QByteArray whole;
    whole.resize(file.size());
    const qint64 got = file.read(whole.data(), whole.size());
    QImage image = got == whole.size() ? DecodePngQuickly(whole) : QImage();
    if (whole.capacity() > (qint64(64) << 20)) whole = QByteArray();
    return image;
}

} // namespace

QImage DecodePicture(const QString& path, const QByteArray& bytes) {
    if (QImage quick = QuickPng(path, bytes); !quick.isNull()) return quick;
    QByteArray data = bytes;
    QBuffer buffer(&data);
    QImageReader reader;
    if (!path.isEmpty()) {
        reader.setFileName(path);
    } else {
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    }
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && reader.format() == "jpeg") {
        // JPEG decodes at 1/2, 1/4 or 1/8 of its size for next to nothing: the smallest of these
        // that still covers the thumbnail, decoded with the fast transform (the loss is far below
        // what the thumbnail shows).
        const QSizeF target = ThumbnailRect(size).size();
        int n = 8;
        while (n > 1 && ((size.width() + n - 1) / n < target.width() ||
                         (size.height() + n - 1) / n < target.height()))
            n /= 2;
        if (n > 1) {
            reader.setScaledSize(QSize((size.width() + n - 1) / n, (size.height() + n - 1) / n));
            reader.setQuality(25);
        }
    }
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

QPoint ThumbnailPosition(int index) {
    const int column = index % ThumbnailsPerRow;
    const int row = index / ThumbnailsPerRow;
    return {column * ThumbnailGrid + ThumbnailMargin, row * ThumbnailGrid + ThumbnailMargin};
}

int ThumbnailModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant ThumbnailModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Thumbnail& t = At(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return t.name;
    case Qt::DecorationRole:
        return t.image;
    default:
        return {};
    }
}

int ThumbnailModel::Append(std::vector<Thumbnail> items) {
    int cleared = 0;
    std::size_t from = 0;
    while (from < items.size()) {
        if (items_.size() >= std::size_t(ThumbnailsClearEvery)) {
            Clear();
            ++cleared;
        }
        const std::size_t room = std::size_t(ThumbnailsClearEvery) - items_.size();
        const std::size_t n = std::min(room, items.size() - from);
        const int first = static_cast<int>(items_.size());
        beginInsertRows({}, first, first + static_cast<int>(n) - 1);
        for (std::size_t i = 0; i < n; ++i) items_.push_back(std::move(items[from + i]));
        endInsertRows();
        from += n;
        total_ += static_cast<qint64>(n);
    }
    return cleared;
}

void ThumbnailModel::Clear() {
    beginResetModel();
    items_.clear();
    endResetModel();
}

namespace {

Thumbnail MakeFor(const QString& name, const QString& path, const QByteArray& bytes,
                  const QImage& preview) {
    const QRectF drawn = ThumbnailRect(preview.size());
    const bool enough = !preview.isNull() && drawn.width() <= preview.width() + 0.5 &&
                        drawn.height() <= preview.height() + 0.5;
    return {name, path, MakeThumbnail(enough ? preview : DecodePicture(path, bytes))};
}

// The decoding thread gives way to the scan when both want the same core, without starving: two
// nice steps weigh it about two thirds of the scan. Lower still, on a busy machine the pictures
// fall behind the scan and the last thumbnails keep the window waiting after it has ended.
void LowerThisThreadsPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, tid);
    if (errno == 0) ::setpriority(PRIO_PROCESS, tid, std::min(19, now + ThumbnailDecoderNice));
}

} // namespace

ThumbnailDecoder::ThumbnailDecoder(QObject* parent) : QObject(parent) {
    qRegisterMetaType<Thumbnail>();
    // One thread on a machine of two cores (the scan keeps the other), two where there is room.
    pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 2));
    pool_.setObjectName("thumbnails");
}

ThumbnailDecoder::~ThumbnailDecoder() {
    pool_.clear(); // pictures not started are dropped
    pool_.waitForDone();
}

void ThumbnailDecoder::Decode(const QString& name, const QString& path, const QByteArray& bytes,
                              const QImage& preview) {
    pending_.fetchAndAddRelaxed(1);
    const quint64 number = given_++;
    pool_.start([this, number, name, path, bytes, preview] {
        LowerThisThreadsPriority();
        Thumbnail t = MakeFor(name, path, bytes, preview);
        // Back on this object's thread; dropped if the decoder is gone by then.
        QMetaObject::invokeMethod(
            this, [this, number, t = std::move(t)]() mutable { Done(number, std::move(t)); },
            Qt::QueuedConnection);
    });
}

void ThumbnailDecoder::Done(quint64 number, Thumbnail thumbnail) {
    // Pictures finish in any order; they are handed on in the order they were given.
    finished_.emplace(number, std::move(thumbnail));
    for (auto it = finished_.find(next_); it != finished_.end(); it = finished_.find(next_)) {
        Thumbnail t = std::move(it->second);
        finished_.erase(it);
        ++next_;
        pending_.fetchAndSubRelaxed(1);
        emit Decoded(std::move(t));
    }
}

} // namespace vos::app
