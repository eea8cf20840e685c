// The Photo, Video and Signature Search windows under the offscreen platform: thumbnail geometry
// and placement, the list emptied every 2000, the media-removed window and its answers from a
// worker, and the three dialogs driven page by page on the carving fixture.
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app/models/found_files_model.h"
#include "app/models/png_picture.h"
#include "app/models/thumbnails.h"
#include "app/windows/carving_pages.h"
#include "app/windows/carving_texts.h"
#include "app/windows/drive_page.h"
#include "app/windows/media_removed_dialog.h"
#include "app/windows/result_views.h"
#include "app/windows/search_dialog.h"
#include "app/windows/thumbnail_list.h"
#include "engine/carving/formats/format_reader.h"
#include "engine/carving/formats/jpeg_decode.h"
#include "engine/flows/carving_page_checks.h"
#include "engine/output/temporary_copies.h"

using namespace vos;
using namespace vos::app;

namespace {

// One prompt as the answerer saw it: its kind and text, so a test can check both how many prompts
// appeared and which message each carried.
struct Asked {
    PromptKind kind;
    std::string text;
};

// Replaces the prompts' answerer with one that appends every prompt to `log` and always answers 0.
// The lambda holds `log` by reference, so the vector must outlive every prompt the dialog can
// raise; each test declares it next to `prompts` for that reason.
void Record(QtPrompts& prompts, std::vector<Asked>& log) {
    prompts.SetAnswerer(
        [&log](PromptKind kind, const std::string& text, const std::vector<std::string>&) {
            log.push_back({kind, text});
            return 0;
        });
}

// An opaque RGB32 picture of one colour. Uniform colour lets a test read any single pixel and know
// what it must be after scaling or encoding.
QImage Solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The carving fixture, unpacked once into a folder of the test run.
class Fixture {
public:
    // Runs `gzip -dc` with its standard output sent straight into `image_`, so the unpacked image
    // lands inside the temporary folder. `waitForFinished` blocks for up to 30000 ms before the
    // first test runs.
    Fixture() {
        image_ = dir_.filePath("carving.img");
        QProcess gzip;
        gzip.setStandardOutputFile(image_);
        gzip.start("gzip", {"-dc", QString(VOS_FIXTURE_DIR) + "/carving/carving.img.gz"});
        gzip.waitForFinished(30000);
    }
    // Path of the unpacked image; every dialog test opens its disk through `OpenOnDisk`.
    QString Image() const { return image_; }
    // Builds a path inside the temporary folder without creating anything there. Tests use it both
    // for outputs and for paths that must not exist.
    QString Folder(const QString& name) const { return dir_.filePath(name); }

private:
    // Removed with its contents when the test object is destroyed. It is constructed before
    // `image_`, and both are constructed before the constructor body reads `dir_`.
    QTemporaryDir dir_;
    QString image_;
};

// Drive sources that list only the given image and no real disks. Mount info is read from
// /dev/null, which is empty, so no mounted roots are found.
DriveSources Sources(const QString& image) {
    DriveSources s;
    s.listRealDisks = false;
    s.images = {image.toStdString()};
    s.roots.mountinfo = "/dev/null";
    return s;
}

// Opens the dialog of `kind` on `image` and selects the image's disk.
std::unique_ptr<SearchDialog> OpenOnDisk(SearchKind kind, QtPrompts& prompts,
                                         const QString& image) {
    // The dialog has no parent and is owned by the returned pointer. It is sized and shown so that
    // the later `isVisible` checks have a visible window to test.
    auto dialog = std::make_unique<SearchDialog>(kind, prompts, Sources(image), nullptr);
    dialog->resize(920, 640);
    dialog->show();
    // Callers check for null with QVERIFY, so a dialog that fails to start or finds no disk fails
    // the test instead of crashing it.
    if (!dialog->Start()) return nullptr;
    DriveTreeModel& model = dialog->Page()->Model();
    QModelIndex disk;
    // Depth-first walk of the whole drive tree. When several rows contain "(Disk", the last one
    // visited wins, because `disk` is overwritten.
    std::function<void(const QModelIndex&)> visit = [&](const QModelIndex& parent) {
        for (int r = 0; r < model.rowCount(parent); ++r) {
            const QModelIndex i = model.index(r, 0, parent);
            if (model.data(i, Qt::DisplayRole).toString().contains("(Disk")) disk = i;
            visit(i);
        }
    };
    visit({});
    if (!disk.isValid()) return nullptr;
    // Making the disk the current row is what lets the first `PressNext` leave the drive page for
    // the carving pages.
    dialog->Page()->Tree()->setCurrentIndex(disk);
    return dialog;
}

// Names in model order, which is the order in which the thumbnails were added.
QStringList ThumbnailNames(ThumbnailList* list) {
    QStringList names;
    for (int i = 0; i < list->Model().rowCount(); ++i) names << list->Model().At(i).name;
    return names;
}

} // namespace

// QTest runs the slots in declaration order on one object, so every test shares the one unpacked
// fixture. Tests that delete or grow an image copy it into their own folder first.
class CarvingTests : public QObject {
    Q_OBJECT
private slots:
    void ThumbnailRectScalesAndCentres_data();
    void ThumbnailRectScalesAndCentres();
    void ThumbnailsAreDrawnOnOpaqueWhite();
    void UndecodableDataShowsThePlaceholder();
    void LargePicturesAreDecodedSmall();
    void JpegCheckPreviewIsAveragedDown();
    void QuickPngMatchesQtsReader_data();
    void QuickPngMatchesQtsReader();
    void QuickPngLeavesTheRestToQt();
    void ThumbnailsArePlacedFivePerRow();
    void ThumbnailListIsEmptiedAfter2000();
    void FoundFilesListIsEmptiedAfter2000();
    void MediaRemovedWindowAnswers_data();
    void MediaRemovedWindowAnswers();
    void MediaRemovedPromptIsShownOnTheWindowThread();
    void DrivePageRangeChecks_data();
    void DrivePageRangeChecks();
    void PhotoSearchShowsThumbnailsAndWritesTheFiles();
    void OptionsPageRefusesWhatCannotBeSearched();
    void VideoSearchFindsOnlyTheCheckedTypes();
    void SignatureSearchListsItsTypesAndSummary();
    void MediumGoneAsksAndCancels();
    void StopEndsTheScanWithoutTheThoroughPass();

private:
    // Built when the test object is created, so the image is unpacked before the first slot runs.
    Fixture fixture_;
};

// Each rectangle is scaled to fit a 100 x 100 square and centred, with the offset rounded down.
// For example, 4000x3000 scales by 0.025 to 100x75, and (100 - 75) / 2 = 12.5 becomes 12. For
// 10x1000, the width becomes 1 and (100 - 1) / 2 = 49.5 becomes 49. Small pictures are enlarged,
// and an empty size yields a null rectangle.
void CarvingTests::ThumbnailRectScalesAndCentres_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QRectF>("drawn");
    QTest::newRow("4000x3000 landscape") << QSize(4000, 3000) << QRectF(0, 12, 100, 75);
    QTest::newRow("3000x4000 portrait") << QSize(3000, 4000) << QRectF(12, 0, 75, 100);
    QTest::newRow("50x50 enlarged") << QSize(50, 50) << QRectF(0, 0, 100, 100);
    QTest::newRow("100x100 as it is") << QSize(100, 100) << QRectF(0, 0, 100, 100);
    QTest::newRow("200x100 wide") << QSize(200, 100) << QRectF(0, 25, 100, 50);
    QTest::newRow("10x1000 sliver") << QSize(10, 1000) << QRectF(49, 0, 1, 100);
    QTest::newRow("empty") << QSize(0, 0) << QRectF();
}

void CarvingTests::ThumbnailRectScalesAndCentres() {
    QFETCH(QSize, source);
    QFETCH(QRectF, drawn);
    // Exact QRectF comparison, so the rounding of offsets and sizes is part of what is checked.
    QCOMPARE(ThumbnailRect(source), drawn);
}

void CarvingTests::ThumbnailsAreDrawnOnOpaqueWhite() {
    // For 4000x3000 the picture fills rows 12 to 86. Row 5 and row 95 therefore fall in the white
    // bands, and the centre row falls in the picture.
    const QImage thumb = MakeThumbnail(Solid(4000, 3000, Qt::red));
    QCOMPARE(thumb.size(), QSize(100, 100));
    QVERIFY(!thumb.hasAlphaChannel());
    QCOMPARE(thumb.pixelColor(50, 5), QColor(Qt::white)); // above the picture (offset 12)
    QCOMPARE(thumb.pixelColor(50, 50), QColor(Qt::red));
    QCOMPARE(thumb.pixelColor(50, 95), QColor(Qt::white)); // below it (12 + 75 = 87)
    // A small picture is enlarged to the whole square.
    const QImage small = MakeThumbnail(Solid(50, 50, Qt::blue));
    QCOMPARE(small.pixelColor(0, 0), QColor(Qt::blue));
    QCOMPARE(small.pixelColor(99, 99), QColor(Qt::blue));
    // A picture with transparency lands on white, not black.
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QCOMPARE(MakeThumbnail(clear).pixelColor(50, 50), QColor(Qt::white));
}

void CarvingTests::UndecodableDataShowsThePlaceholder() {
    // The placeholder is compared by value against what `MakeThumbnail` returns for a null image,
    // so both must produce identical pixels.
    const QImage& placeholder = PlaceholderThumbnail();
    QCOMPARE(placeholder.size(), QSize(100, 100));
    QCOMPARE(MakeThumbnail(QImage()), placeholder);
    // 4096 identical bytes form no known picture; decoding from bytes with no path must give a
    // null image.
    const QByteArray noise(4096, '\x5a');
    QVERIFY(DecodePicture({}, noise).isNull());
    // A path that does not exist, with no bytes, also gives a null image.
    QVERIFY(DecodePicture(fixture_.Folder("missing.jpg"), {}).isNull());
    // A JPEG header whose data stops short decodes to nothing or to a picture, never a crash.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    Solid(640, 480, Qt::green).save(&buffer, "JPG");
    // The first 200 bytes of a 640x480 JPEG. Either outcome, a partial picture or a null image,
    // must still end as a 100 x 100 thumbnail.
    const QImage cut = DecodePicture({}, jpeg.left(200));
    QCOMPARE(MakeThumbnail(cut).size(), QSize(100, 100));
}

void CarvingTests::LargePicturesAreDecodedSmall() {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // 1600x1200 encodes to a JPEG whose 1/8 scale is 200x150, just above the 100x75 the thumbnail
    // needs.
    QVERIFY(Solid(1600, 1200, Qt::darkCyan).save(&buffer, "JPG"));
    // JPEG is decoded at 1/8: the smallest size that still covers the 100 x 75 thumbnail.
    const QImage decoded = DecodePicture({}, jpeg);
    QCOMPARE(decoded.size(), QSize(200, 150));
    const QImage thumb = MakeThumbnail(decoded);
    const QColor centre = thumb.pixelColor(50, 50);
    // darkCyan is (0, 128, 128); a tolerance of 8 per channel absorbs JPEG rounding.
    QVERIFY(std::abs(centre.red() - 0) < 8 && std::abs(centre.green() - 128) < 8 &&
            std::abs(centre.blue() - 128) < 8);
    QCOMPARE(thumb.pixelColor(50, 5), QColor(Qt::white));
    const QString path = fixture_.Folder("picture.png");
    QVERIFY(Solid(30, 60, Qt::yellow).save(path, "PNG"));
    // At 30x60 the picture is already smaller than the thumbnail, so it is decoded at full size.
    QCOMPARE(DecodePicture(path, {}).size(), QSize(30, 60)); // small pictures as they are
    // 16 bits a channel (cameras' PNG and TIFF) keep their colour and the white bands.
    QImage deep(640, 480, QImage::Format_RGBX64);
    deep.fill(QColor(200, 40, 90));
    const QString deepPath = fixture_.Folder("deep.png");
    QVERIFY(deep.save(deepPath, "PNG"));
    const QImage deepThumb = MakeThumbnail(DecodePicture(deepPath, {}));
    QCOMPARE(deepThumb.size(), QSize(100, 100));
    QCOMPARE(deepThumb.pixelColor(50, 50), QColor(200, 40, 90));
    QCOMPARE(deepThumb.pixelColor(50, 11), QColor(Qt::white));
    QCOMPARE(deepThumb.pixelColor(50, 12), QColor(200, 40, 90));
    QCOMPARE(deepThumb.pixelColor(50, 87), QColor(Qt::white));
}

void CarvingTests::JpegCheckPreviewIsAveragedDown() {
    // Skipped when the JPEG checker is not built in, since then there is no preview to read.
    if (!JpegDecodeCheck::Available()) QSKIP("built without libjpeg-turbo");
    // 3200 x 2400, red left and blue right: 400 x 300 at 1/8, averaged to 200 x 150.
    QImage picture(3200, 2400, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 2400; ++y)
        for (int x = 0; x < 1600; ++x) picture.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "JPG", 90));
    auto reader = MakeFormatReader("JPG");
    const auto* data = reinterpret_cast<const std::uint8_t*>(jpeg.constData());
    // Feeds the data in 65536-byte chunks, with a shorter last chunk from `std::min`. It stops
    // early if the reader leaves the Running state, so no data is fed after the reader has
    // decided.
    for (qsizetype at = 0; at < jpeg.size() && reader->State() == FormatState::Running; at += 65536)
        reader->Feed(
            ByteSpan(data + at, std::size_t(std::min<qsizetype>(65536, jpeg.size() - at))));
    // `Finish` comes before `Preview`; the preview is read only once the reader has seen all the
    // data.
    reader->Finish();
    const PreviewPicture* preview = reader->Preview();
    QVERIFY(preview);
    QCOMPARE(preview->width, 200);
    QCOMPARE(preview->height, 150);
    // Wraps the preview's bytes without copying, with a stride of 3 bytes per pixel. `small` is
    // valid only while the reader lives, which is why `small.copy()` is what gets handed to the
    // decoder.
    const QImage small(preview->rgb.data(), preview->width, preview->height, preview->width * 3,
                       QImage::Format_RGB888);
    // Column 10 lies in the red half and column 190 in the blue half of the 200-wide preview; the
    // thresholds allow JPEG bleeding.
    QVERIFY(small.pixelColor(10, 75).red() > 230 && small.pixelColor(10, 75).blue() < 25);
    QVERIFY(small.pixelColor(190, 75).blue() > 230 && small.pixelColor(190, 75).red() < 25);
    // The thumbnail is made from it without decoding the file again.
    ThumbnailDecoder decoder;
    QSignalSpy decoded(&decoder, &ThumbnailDecoder::Decoded);
    // The path does not exist and the bytes are empty, so the thumbnail can only come from the
    // preview image passed last.
    decoder.Decode("GNDR00001.JPG", fixture_.Folder("not-there.jpg"), {}, small.copy());
    // The decoder works asynchronously and reports through `Decoded`. QTRY keeps the event loop
    // running until the signal has arrived once.
    QTRY_COMPARE_WITH_TIMEOUT(decoded.count(), 1, 30000);
    // The signal's first argument carries the Thumbnail inside a QVariant.
    const Thumbnail t = decoded.at(0).at(0).value<Thumbnail>();
    // The 200x150 preview becomes 100x75 at offset 12. Pixel (10, 50) is therefore in the red half
    // of the picture, and row 5 is in the top white band.
    QVERIFY(t.image.pixelColor(10, 50).red() > 230);
    QCOMPARE(t.image.pixelColor(50, 5), QColor(Qt::white));
}

namespace {

// A picture whose neighbouring pixels differ unevenly, so the PNG writer uses every row filter.
QImage Noisy(QImage::Format format) {
    // The size 37x23 is odd in both directions. Each pixel mixes its position with a
    // linear-congruential wobble of 0 to 39. Alpha runs from 255 down to 128, because (x + y) * 5
    // & 127 stays within 0 to 127.
    QImage picture(37, 23, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // Fixed seed and constants, so every run produces the same picture and the same PNG
            // bytes.
            seed = seed * 1103515245u + 12345u;
            const int wobble = int(seed >> 24) % 40;
            picture.setPixel(x, y,
                             qRgba((x * 7 + wobble) & 255, (y * 11 + wobble) & 255,
                                   (x * y + 3 * wobble) & 255, 255 - ((x + y) * 5 & 127)));
        }
    // The palette case builds its own 16-entry table whose first four entries are half transparent
    // (alpha 128). Pixels cycle through all 16 indices via (x * 3 + y) % 16, so the indexed PNG
    // carries transparency.
    if (format == QImage::Format_Indexed8) {
        QImage indexed(picture.size(), QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 16; ++i) table << qRgba(i * 16, 255 - i * 16, i * 5, i < 4 ? 128 : 255);
        indexed.setColorTable(table);
        for (int y = 0; y < indexed.height(); ++y)
            for (int x = 0; x < indexed.width(); ++x) indexed.setPixel(x, y, (x * 3 + y) % 16);
        return indexed;
    }
    // Every other format is converted from the ARGB picture, which drops alpha or colour where the
    // format cannot hold it.
    return picture.convertToFormat(format);
}

// Qt's own PNG writer produces the bytes that both decoders then read; a failed save yields an
// empty array.
QByteArray PngOf(const QImage& picture) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

} // namespace

void CarvingTests::QuickPngMatchesQtsReader_data() {
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("RGB, 8 bits") << QImage::Format_RGB32;
    QTest::newRow("RGBA, 8 bits") << QImage::Format_ARGB32;
    QTest::newRow("grey, 8 bits") << QImage::Format_Grayscale8;
    QTest::newRow("palette with transparency") << QImage::Format_Indexed8;
    QTest::newRow("RGB, 16 bits") << QImage::Format_RGBX64;
    QTest::newRow("RGBA, 16 bits") << QImage::Format_RGBA64;
    QTest::newRow("grey, 16 bits") << QImage::Format_Grayscale16;
}

void CarvingTests::QuickPngMatchesQtsReader() {
    // Skipped when the quick decoder is not built in, because `DecodePngQuickly` then has nothing
    // to compare.
    if (!QuickPngAvailable()) QSKIP("built without libdeflate");
    QFETCH(QImage::Format, format);
    const QByteArray png = PngOf(Noisy(format));
    const QImage quick = DecodePngQuickly(png);
    QVERIFY(!quick.isNull());
    const QImage qt = QImage::fromData(png, "PNG");
    QCOMPARE(quick.size(), qt.size());
    QCOMPARE(quick.hasAlphaChannel(), qt.hasAlphaChannel());
    // 16-bit samples keep their high byte where Qt rounds: one step apart at most.
    const QImage a = quick.convertToFormat(QImage::Format_ARGB32);
    const QImage b = qt.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int worst =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            // A difference of up to 2 per channel is accepted; any larger difference fails with
            // the pixel's position and both values in hex.
            if (worst > 2)
                QFAIL(qPrintable(QString("pixel %1,%2: %3 against Qt's %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(p, 8, 16)
                                     .arg(q, 8, 16)));
        }
    // A carved file decodes the same way through the thumbnail's reader.
    const QString path = fixture_.Folder("quick.png");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(png) == png.size());
    file.close();
    // Decoding the written file through `DecodePicture` must give exactly the quick decoder's
    // image, so the file route goes through the same quick decoder.
    QCOMPARE(DecodePicture(path, {}), quick);
}

void CarvingTests::QuickPngLeavesTheRestToQt() {
    if (!QuickPngAvailable()) QSKIP("built without libdeflate");
    const QByteArray png = PngOf(Noisy(QImage::Format_RGB32));
    QVERIFY(!DecodePngQuickly(png).isNull());
    // Cut short (a carved file whose end is missing), not a PNG at all, interlaced, or a header
    // claiming a picture too large for memory: refused without reading past the data.
    QVERIFY(DecodePngQuickly(png.left(png.size() / 2)).isNull());
    // Dropping the first byte breaks the 8-byte PNG signature.
    QVERIFY(DecodePngQuickly(png.mid(1)).isNull());
    QByteArray interlaced = png;
    // After the 8-byte signature, the 4-byte length and "IHDR", width sits at byte 16, height at
    // 20 and the interlace method at 28; 1 means Adam7.
    interlaced[28] = 1; // IHDR's interlace method
    QVERIFY(DecodePngQuickly(interlaced).isNull());
    QByteArray huge = png;
    // Width and height are both overwritten with the same big-endian value, declaring a square far
    // larger than the decoder will allocate.
    for (int at : {16, 20}) huge.replace(at, 4, QByteArray("\x00\x01\x86\xA0", 4)); // 100000
    QVERIFY(DecodePngQuickly(huge).isNull());
    // A palette index past its table.
    QImage twoColours(8, 8, QImage::Format_Indexed8);
    twoColours.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    twoColours.fill(1);
    QByteArray badIndex = PngOf(twoColours);
    // An unaltered two-colour palette PNG decodes, so the later refusal comes from the altered
    // length alone.
    QVERIFY(!DecodePngQuickly(badIndex).isNull());
    const int plte = int(badIndex.indexOf("PLTE"));
    QVERIFY(plte > 0);
    // The byte before "PLTE" is the low byte of the chunk's big-endian length. Setting it to 3
    // leaves one RGB entry, while every pixel uses index 1.
    badIndex[plte - 1] = 3; // the table shrinks to one colour: index 1 lies past it
    QVERIFY(DecodePngQuickly(badIndex).isNull());
    // The thumbnail's reader then asks Qt: a picture where Qt reads one, else the placeholder.
    QVERIFY(DecodePicture({}, png.left(png.size() / 2)).isNull() ||
            MakeThumbnail(DecodePicture({}, png.left(png.size() / 2))).size() == QSize(100, 100));
}

void CarvingTests::ThumbnailsArePlacedFivePerRow() {
    // Thumbnails sit on a 135-pixel grid with a 35-pixel margin, five to a row. Index 5 starts row
    // 1 at y = 35 + 135 = 170, and index 12 is row 2, column 2.
    QCOMPARE(ThumbnailPosition(0), QPoint(35, 35));
    QCOMPARE(ThumbnailPosition(4), QPoint(4 * 135 + 35, 35));
    QCOMPARE(ThumbnailPosition(5), QPoint(35, 170)); // the sixth opens the second row
    QCOMPARE(ThumbnailPosition(12), QPoint(2 * 135 + 35, 2 * 135 + 35));

    ThumbnailList list;
    list.resize(800, 600);
    list.show();
    // The names are zero-padded to five digits (GNDR00001 to GNDR00007). The two bytes "no" cannot
    // be decoded, so every item must end as the placeholder.
    for (int i = 0; i < 7; ++i)
        list.Add(QString("GNDR%1.JPG").arg(i + 1, 5, 10, QChar('0')), {}, QByteArray("no"));
    // `Add` decodes in the background; rows appear and `Waiting` drops to 0 only as results come
    // back, hence the QTRY waits.
    QTRY_COMPARE_WITH_TIMEOUT(list.Model().rowCount(), 7, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(list.Waiting(), 0, 30000);
    // Checks the view's own layout, not just `ThumbnailPosition`: the sixth item is drawn where
    // the formula puts it.
    QCOMPARE(list.visualRect(list.Model().index(5, 0)).topLeft(), QPoint(35, 170));
    QCOMPARE(list.Model().At(6).name, QString("GNDR00007.JPG"));
    QCOMPARE(list.Model().At(6).image, PlaceholderThumbnail());
}

void CarvingTests::ThumbnailListIsEmptiedAfter2000() {
    ThumbnailModel model;
    std::vector<Thumbnail> batch(2000);
    for (int i = 0; i < 2000; ++i) batch[std::size_t(i)].name = QString::number(i + 1);
    // `Append` returns how many times this call emptied the list; filling exactly to 2000 empties
    // nothing.
    QCOMPARE(model.Append(std::move(batch)), 0);
    QCOMPARE(model.rowCount(), 2000);
    std::vector<Thumbnail> next(1);
    next[0].name = "2001";
    // The 2001st item empties the list first and then becomes its only row; `Total` keeps counting
    // across emptyings.
    QCOMPARE(model.Append(std::move(next)), 1);
    QCOMPARE(model.rowCount(), 1); // the 2001st is the only item
    QCOMPARE(model.At(0).name, QString("2001"));
    QCOMPARE(model.Total(), qint64(2001));
    // A batch that runs over the limit empties the list in its middle.
    std::vector<Thumbnail> big(2500);
    // From one row, 1999 items fill the list to 2000; the next item empties it, and the remaining
    // 2500 - 1999 = 501 items stay.
    QCOMPARE(model.Append(std::move(big)), 1);
    QCOMPARE(model.rowCount(), 501);
}

void CarvingTests::FoundFilesListIsEmptiedAfter2000() {
    FoundFilesModel model;
    // The first 2000 names are plainly listed.
    for (int i = 0; i < 2000; ++i)
        QCOMPARE(model.Add(QString("JPG%1.JPG").arg(i), false, false),
                 FoundFilesList::AddResult::Listed);
    // The 2001st empties the list before it is added, and the model reports that as
    // `ClearedThenListed`.
    QCOMPARE(model.Add("MP400001.MP4", true, false), FoundFilesList::AddResult::ClearedThenListed);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QString("MP400001.MP4"));
    // The remaining row carries an icon for the decoration role.
    QVERIFY(!model.data(model.index(0), Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(model.List().GeneralFound(), std::uint64_t(0));
}

void CarvingTests::MediaRemovedWindowAnswers_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<bool>("applyChecked");
    QTest::addColumn<int>("choice");
    QTest::addColumn<bool>("applyToAll");
    // Answers are compared as ints so that a single column can hold any choice.
    const int cancel = int(MediaRemovedChoice::CancelSearching);
    const int retry = int(MediaRemovedChoice::RetryAndContinue);
    const int closed = int(MediaRemovedChoice::Closed);
    // The apply box matters only with Retry. Cancel reports false even when the box is set, and
    // closing the window (an empty `press`, leading to `reject`) reports Closed with false.
    QTest::newRow("cancel") << MsgCancelSearching << false << cancel << false;
    QTest::newRow("cancel, box set") << MsgCancelSearching << true << cancel << false;
    QTest::newRow("retry") << MsgRetryAndContinue << false << retry << false;
    QTest::newRow("retry, apply") << MsgRetryAndContinue << true << retry << true;
    QTest::newRow("closed") << QString() << true << closed << false;
}

void CarvingTests::MediaRemovedWindowAnswers() {
    QFETCH(QString, press);
    QFETCH(bool, applyChecked);
    QFETCH(int, choice);
    QFETCH(bool, applyToAll);
    MediaRemovedDialog dialog;
    QCOMPARE(dialog.windowTitle(), QString(MsgMediaRemovedTitle));
    QStringList texts;
    // Texts are gathered from every label, so only their presence is checked, not their order or
    // nesting.
    for (QLabel* l : dialog.findChildren<QLabel*>()) texts << l->text();
    for (const char* t : {MsgMediaRemovedHeading, MsgMediaRemovedText, MsgMediaRemovedAdvice})
        QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
    QCOMPARE(dialog.ApplyToAll()->text(), QString(MsgApplyUntilComplete));
    dialog.ApplyToAll()->setChecked(applyChecked);
    // The button is chosen by comparing `press` with the button texts; anything else closes the
    // window through `reject`.
    if (press == MsgCancelSearching)
        dialog.CancelButton()->click();
    else if (press == MsgRetryAndContinue)
        dialog.RetryButton()->click();
    else
        dialog.reject();
    QCOMPARE(int(dialog.Answer().choice), choice);
    QCOMPARE(dialog.Answer().applyToAll, applyToAll);
}

void CarvingTests::MediaRemovedPromptIsShownOnTheWindowThread() {
    QtPrompts prompts(nullptr);
    QtMediaRemovedPrompt prompt(prompts);
    QThread* shownOn = nullptr;
    // Records the thread the dialog runs on and answers Retry with the apply box set.
    prompt.SetAnswerer([&](MediaRemovedDialog& dialog) {
        shownOn = QThread::currentThread();
        dialog.ApplyToAll()->setChecked(true);
        dialog.RetryButton()->click();
        return dialog.Answer();
    });
    MediaRemovedAnswer answer;
    std::atomic<bool> done{false};
    // `Ask` is called from a plain worker thread and waits for the answer, while the dialog must
    // be shown on the application thread.
    std::thread worker([&] {
        answer = prompt.Ask("/dev/sdz", 512);
        done = true;
    });
    // QTRY runs the event loop while it waits, which lets the application thread serve the
    // worker's request. The worker is joined only after `done` is set.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 30000);
    worker.join();
    QCOMPARE(shownOn, QApplication::instance()->thread());
    QCOMPARE(answer.choice, MediaRemovedChoice::RetryAndContinue);
    QVERIFY(answer.applyToAll);
    // One `Ask` shows the dialog exactly once.
    QCOMPARE(prompt.Asked(), 1);
}

void CarvingTests::DrivePageRangeChecks_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("message"); // empty: accepted
    // An empty message column means the range is accepted.
    const QString endMessage = QString::fromUtf8(MsgEndSectorNotAboveStart);
    // A start that is empty or blank asks for a start sector. Any end that is missing, not a
    // number, or not at least start + 2 gets the same end message: 100 to 101 is refused and 100
    // to 102 accepted. Blanks around both numbers are ignored.
    QTest::newRow("no start") << ""
                              << "1000" << QString::fromUtf8(MsgEnterStartSector);
    QTest::newRow("blank start") << "  "
                                 << "1000" << QString::fromUtf8(MsgEnterStartSector);
    QTest::newRow("no end") << "0"
                            << "" << endMessage;
    QTest::newRow("end 0") << "0"
                           << "0" << endMessage;
    QTest::newRow("100 to 101") << "100"
                                << "101" << endMessage;
    QTest::newRow("end below start") << "500"
                                     << "20" << endMessage;
    QTest::newRow("not a number") << "0"
                                  << "12x" << endMessage;
    QTest::newRow("100 to 102") << "100"
                                << "102" << QString();
    QTest::newRow("blanks around") << " 0 "
                                   << " 1229 " << QString();
}

void CarvingTests::DrivePageRangeChecks() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QString, message);
    // First the check on its own, then the same values typed into a freshly opened dialog for each
    // row.
    QCOMPARE(QString::fromStdString(CheckDrivePageRange(start.toStdString(), end.toStdString())),
             message);
    // The same through the window: a refused range keeps the drive page.
    QtPrompts prompts(nullptr);
    std::vector<Asked> log;
    Record(prompts, log);
    auto dialog = OpenOnDisk(SearchKind::Photo, prompts, fixture_.Image());
    QVERIFY(dialog);
    dialog->Page()->StartEdit()->setText(start);
    dialog->Page()->EndEdit()->setText(end);
    dialog->PressNext();
    // Accepted: no prompt, and the carving pages are on step 1. Refused: exactly one prompt with
    // that message, and the drive page stays visible.
    if (message.isEmpty()) {
        QVERIFY(log.empty());
        QCOMPARE(dialog->Carving()->Step(), 1);
        QVERIFY(dialog->Carving()->isVisible());
    } else {
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(log[0].text), message);
        QVERIFY(dialog->Page()->isVisible());
    }
}

void CarvingTests::PhotoSearchShowsThumbnailsAndWritesTheFiles() {
    QtPrompts prompts(nullptr);
    std::vector<Asked> log;
    Record(prompts, log);
    auto dialog = OpenOnDisk(SearchKind::Photo, prompts, fixture_.Image());
    QVERIFY(dialog);
    dialog->PressNext();
    CarvingPages* pages = dialog->Carving();
    QCOMPARE(pages->Step(), 1);
    // The first page's summary names the search type and the start sector; the thorough pass is
    // checked by default.
    QCOMPARE(pages->Summary()->Value("1. Search Type : "), QString("Photo Search"));
    QCOMPARE(pages->Summary()->Value("2. Start Sector : "), QString("0"));
    QVERIFY(pages->Thorough()->isChecked());
    QCOMPARE(pages->StatusLine()->text(),
             QString::fromStdString(OutputFolderNote(CarvingMode::Photo)));
    // A photo search has no list of extensions to choose from.
    QVERIFY(!pages->ExtensionView());
    QString chosen = fixture_.Folder("photo-out");
    // The folder chooser is replaced so that Browse returns a fixed folder without opening a file
    // dialog.
    pages->SetFolderChooser([&chosen] { return chosen; });
    pages->BrowseButton()->click();
    QCOMPARE(pages->Destination()->text(), chosen);

    QSignalSpy finished(pages, &CarvingPages::ScanFinished);
    dialog->PressNext();
    // The second Next starts the scan on step 2; both navigation buttons are disabled while it
    // runs.
    QCOMPARE(pages->Step(), 2);
    QVERIFY(!dialog->NextButton()->isEnabled());
    QVERIFY(!dialog->BackButton()->isEnabled());
    dialog->PressBack(); // ignored while the scan runs
    // Also once the worker has ended but the window has not yet shown it (its end is still queued).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pages->Session().Running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QVERIFY(!pages->Session().Running());
    QCOMPARE(finished.count(), 0);
    dialog->PressBack();
    QCOMPARE(pages->Step(), 2);
    // Once QTRY runs the event loop, the queued end arrives and `ScanFinished` fires exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY(log.empty());
    QTRY_COMPARE_WITH_TIMEOUT(pages->Thumbnails()->Waiting(), 0, 30000);
    const QStringList names = ThumbnailNames(pages->Thumbnails());
    QCOMPARE(names.first(), QString("GNDR00001.JPG"));
    // Thumbnails from the thorough pass are numbered with their own "THDR" prefix.
    QVERIFY(names.contains("THDR00001.PSD")); // the thorough pass's own numbering
    QCOMPARE(pages->StatusLine()->text(), QString::fromUtf8(MsgScanEnded));
    QVERIFY(pages->OpenFolderButton()->isVisible());
    QVERIFY(!pages->StopButton()->isVisible());
    QVERIFY(dialog->BackButton()->isEnabled());
    // Every thumbnail is a file on disk below the chosen folder.
    for (const QString& name : names) {
        // The "THDR" prefix marks a thorough-pass file. Each file lives at its pass's output
        // folder / extension / name, with the extension taken after the last dot.
        const bool thorough = name.startsWith("THDR");
        const auto folder = pages->Session().Search().OutputFolder(chosen.toStdString(), thorough);
        const QString type = name.section('.', -1);
        QVERIFY2(std::filesystem::exists(folder / type.toStdString() / name.toStdString()),
                 qPrintable(name));
    }
    // Double-click opens the file; "Open Containing Folder" the search's folder.
    QStringList opened;
    // The opener is replaced so that the paths are recorded instead of handed to the desktop.
    pages->SetOpener([&opened](const QString& p) { opened << p; });
    emit pages->Thumbnails()->doubleClicked(pages->Thumbnails()->Model().index(0));
    pages->OpenFolderButton()->click();
    QCOMPARE(opened.size(), 2);
    QVERIFY(opened[0].endsWith("General/JPG/GNDR00001.JPG"));
    QVERIFY(opened[1].endsWith("photo-out/Vosterine Mobile Phone Recovery/Photo Search"));
    // A carved file that is gone says so.
    std::filesystem::remove(opened[0].toStdString());
    emit pages->Thumbnails()->doubleClicked(pages->Thumbnails()->Model().index(0));
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0].text, std::string(MsgDoesNotExist));

    // Back empties the list and shows the options page; Back again the drive page, with the
    // destination emptied.
    dialog->PressBack();
    QCOMPARE(pages->Step(), 1);
    QCOMPARE(pages->Thumbnails()->Model().rowCount(), 0);
    QVERIFY(dialog->NextButton()->isEnabled());
    dialog->PressBack();
    QVERIFY(dialog->Page()->isVisible());
    QVERIFY(pages->Destination()->text().isEmpty());
}

void CarvingTests::OptionsPageRefusesWhatCannotBeSearched() {
    QtPrompts prompts(nullptr);
    std::vector<Asked> log;
    Record(prompts, log);
    auto dialog = OpenOnDisk(SearchKind::Photo, prompts, fixture_.Image());
    QVERIFY(dialog);
    dialog->PressNext();
    CarvingPages* pages = dialog->Carving();
    // An earlier search's files in the chosen folder.
    const QString earlier = fixture_.Folder("earlier");
    const std::string earlierJpg =
        earlier.toStdString() + "/Vosterine Mobile Phone Recovery/Photo Search/General/JPG";
    std::filesystem::create_directories(earlierJpg);
    std::ofstream(earlierJpg + "/GNDR00001.JPG") << "x";
    struct Case {
        QString start, end, destination;
        std::string message;
    };
    // Each case is refused on the options page with exactly one prompt containing its text.
    // Messages are matched by substring, since some include the folder's path. The /proc path
    // fails because directories cannot be made there.
    const Case cases[] = {
        {"50", "50", fixture_.Folder("a"), MsgEndSectorNotAboveStart},
        {"0", "x", fixture_.Folder("a"), MsgEndSectorNotAboveStart},
        {"0", "1229", "", MsgChooseDestination},
        {"0", "1229", earlier, "already holds the files of an earlier search"},
        {"0", "1229", "/proc/self/no-such-folder", "cannot be created"},
    };
    for (const Case& c : cases) {
        // The log is cleared each round so that the count of 1 belongs to this case only.
        log.clear();
        pages->StartEdit()->setText(c.start);
        pages->EndEdit()->setText(c.end);
        pages->Destination()->setText(c.destination);
        dialog->PressNext();
        QCOMPARE(pages->Step(), 1);
        QCOMPARE(log.size(), std::size_t(1));
        QVERIFY2(log[0].text.find(c.message) != std::string::npos, log[0].text.c_str());
        // No refused case may leave a scan running.
        QVERIFY(!pages->Scanning());
    }
}

void CarvingTests::VideoSearchFindsOnlyTheCheckedTypes() {
    QtPrompts prompts(nullptr);
    std::vector<Asked> log;
    Record(prompts, log);
    auto dialog = OpenOnDisk(SearchKind::Video, prompts, fixture_.Image());
    QVERIFY(dialog);
    dialog->PressNext();
    CarvingPages* pages = dialog->Carving();
    QTreeWidget* types = pages->ExtensionView();
    QVERIFY(types->topLevelItemCount() > 5);
    QCOMPARE(pages->Summary()->Value("1. Search Type : "), QString("Video Search"));
    pages->Destination()->setText(fixture_.Folder("video-out"));
    // Nothing checked: the selection message, and no scan.
    pages->UncheckAllButton()->click();
    for (int i = 0; i < types->topLevelItemCount(); ++i)
        QCOMPARE(types->topLevelItem(i)->checkState(0), Qt::Unchecked);
    dialog->PressNext();
    QCOMPARE(log.size(), std::size_t(1));
    QCOMPARE(log[0].text, std::string(MsgSelectExtension));
    QCOMPARE(pages->Step(), 1);
    pages->CheckAllButton()->click();
    // Check All marks every row, as the session's count of checked types shows.
    QCOMPARE(pages->Session().Extensions().CheckedCount(), types->topLevelItemCount());
    pages->UncheckAllButton()->click();
    const auto mp4 = types->findItems("MP4", Qt::MatchExactly);
    QCOMPARE(mp4.size(), 1);
    // Only MP4 stays checked, so the results may hold no other type.
    mp4[0]->setCheckState(0, Qt::Checked);

    QSignalSpy finished(pages, &CarvingPages::ScanFinished);
    dialog->PressNext();
    QCOMPARE(pages->Step(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QTreeWidget* table = pages->TypeTable();
    // The type table has one row per type found. Column 1 counts its files, column 2 holds the
    // last file's name and column 4 its running number, both matching the found list.
    QCOMPARE(table->topLevelItemCount(), 1);
    QCOMPARE(table->topLevelItem(0)->text(0), QString("MP4"));
    FoundFilesModel* found = pages->FoundModel();
    QVERIFY(found->rowCount() > 0);
    QCOMPARE(table->topLevelItem(0)->text(1), QString::number(found->rowCount()));
    // The hidden columns: the last file's name and its running number.
    const QString last =
        found->data(found->index(found->rowCount() - 1), Qt::DisplayRole).toString();
    QCOMPARE(table->topLevelItem(0)->text(2), last);
    QCOMPARE(table->topLevelItem(0)->text(4), QString::number(found->rowCount()));
    for (int i = 0; i < found->rowCount(); ++i)
        QVERIFY(found->data(found->index(i), Qt::DisplayRole).toString().endsWith(".MP4"));
    QCOMPARE(found->data(found->index(0), Qt::DisplayRole).toString(), QString("MP400001.MP4"));
    // Double-click opens the file in the folder of its pass.
    QStringList opened;
    pages->SetOpener([&opened](const QString& p) { opened << p; });
    // Opening goes to the file in its pass's folder, which must exist on disk.
    emit pages->FoundFiles()->doubleClicked(found->index(0));
    QCOMPARE(opened.size(), 1);
    QVERIFY(QFileInfo::exists(opened[0]));
    QVERIFY(opened[0].endsWith("General/MP4/MP400001.MP4"));
    // Back twice keeps the marks for the next visit.
    dialog->PressBack();
    QCOMPARE(table->topLevelItemCount(), 0);
    QCOMPARE(found->rowCount(), 0);
    dialog->PressBack();
    QVERIFY(dialog->Page()->isVisible());
    dialog->PressNext();
    QCOMPARE(pages->Session().Extensions().CheckedCount(), 1);
}

void CarvingTests::SignatureSearchListsItsTypesAndSummary() {
    QtPrompts prompts(nullptr);
    std::vector<Asked> log;
    Record(prompts, log);
    auto dialog = OpenOnDisk(SearchKind::Signature, prompts, fixture_.Image());
    QVERIFY(dialog);
    dialog->PressNext();
    CarvingPages* pages = dialog->Carving();
    QCOMPARE(pages->Step(), 1);
    QCOMPARE(pages->Summary()->Value("1. Search Type : "), QString("Signature Search"));
    // The signature search offers PDF among its types, and its status note is the signature
    // variant.
    QVERIFY(!pages->ExtensionView()->findItems("PDF", Qt::MatchExactly).isEmpty());
    QCOMPARE(pages->StatusLine()->text(),
             QString::fromStdString(OutputFolderNote(CarvingMode::Signature)));
    pages->Destination()->setText(fixture_.Folder("sig-out"));
    // With the thorough box cleared, the result must report that no thorough pass ran.
    pages->Thorough()->setChecked(false);
    QSignalSpy finished(pages, &CarvingPages::ScanFinished);
    dialog->PressNext();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY(log.empty());
    QVERIFY(!pages->Session().Result().thoroughRan); // the box cleared skips the thorough pass
    QStringList listed;
    for (int i = 0; i < pages->FoundModel()->rowCount(); ++i)
        listed
            << pages->FoundModel()->data(pages->FoundModel()->index(i), Qt::DisplayRole).toString();
    QVERIFY2(listed.contains("PDF00001.PDF"), qPrintable(listed.join(' ')));
}

void CarvingTests::MediumGoneAsksAndCancels() {
    QTemporaryDir dir;
    // A copy in its own folder, so that deleting it does not touch the shared fixture.
    const QString image = dir.filePath("card.img");
    QVERIFY(QFile::copy(fixture_.Image(), image));
    QtPrompts prompts(nullptr);
    std::vector<Asked> log;
    Record(prompts, log);
    auto dialog = OpenOnDisk(SearchKind::Photo, prompts, image);
    QVERIFY(dialog);
    dialog->PressNext();
    CarvingPages* pages = dialog->Carving();
    pages->Destination()->setText(dir.filePath("out"));
    // Deleting the image before Next is how the medium's removal is produced.
    QVERIFY(QFile::remove(image)); // the card is pulled out
    // "Cancel Searching": the options page stays and nothing starts.
    int asked = 0;
    // The answer is given synchronously inside `PressNext`: `asked` is 1 right after it, and
    // Cancel leaves step 1 with no scan.
    pages->MediaRemoved().SetAnswerer([&asked](MediaRemovedDialog& d) {
        ++asked;
        d.CancelButton()->click();
        return d.Answer();
    });
    dialog->PressNext();
    QCOMPARE(asked, 1);
    QCOMPARE(pages->Step(), 1);
    QVERIFY(!pages->Scanning());
    // The card is back: "Retry and Continue..." goes on with the search.
    pages->MediaRemoved().SetAnswerer([&](MediaRemovedDialog& d) {
        ++asked;
        QFile::copy(fixture_.Image(), image);
        d.RetryButton()->click();
        return d.Answer();
    });
    // The image is already gone after the first round, so a failed removal is accepted as long as
    // the file does not exist.
    QVERIFY(QFile::remove(image) || !QFile::exists(image));
    QSignalSpy finished(pages, &CarvingPages::ScanFinished);
    dialog->PressNext();
    // Retry goes on to step 2, and the scan finishes without any other prompt.
    QCOMPARE(asked, 2);
    QCOMPARE(pages->Step(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY(log.empty());
    QTRY_COMPARE_WITH_TIMEOUT(pages->Thumbnails()->Waiting(), 0, 30000);
    QVERIFY(pages->Thumbnails()->Model().rowCount() > 0);
}

void CarvingTests::StopEndsTheScanWithoutTheThoroughPass() {
    // The card's files, then 256 MiB of nothing (a sparse file): long enough to stop in.
    QTemporaryDir dir;
    const QString image = dir.filePath("big.img");
    QVERIFY(QFile::copy(fixture_.Image(), image));
    // `256u << 20` is 268435456 bytes. `resize_file` extends the copy with zero bytes after the
    // fixture's data.
    std::filesystem::resize_file(image.toStdString(), 256u << 20);
    QtPrompts prompts(nullptr);
    std::vector<Asked> log;
    Record(prompts, log);
    auto dialog = OpenOnDisk(SearchKind::Photo, prompts, image);
    QVERIFY(dialog);
    dialog->PressNext();
    CarvingPages* pages = dialog->Carving();
    pages->Destination()->setText(dir.filePath("out"));
    QSignalSpy finished(pages, &CarvingPages::ScanFinished);
    dialog->PressNext();
    QVERIFY(pages->StopButton()->isVisible());
    // Stop is clicked at once, while the scan is still early in the zeroed tail; the button is
    // disabled by the click.
    pages->StopButton()->click();
    QVERIFY(!pages->StopButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QVERIFY(log.empty());
    // A stopped scan reports `Stopped`, skips the thorough pass, and still shows the ended status,
    // the folder button and an enabled Back.
    QCOMPARE(pages->Session().Result().outcome, Outcome::Stopped);
    QVERIFY(!pages->Session().Result().thoroughRan);
    QCOMPARE(pages->StatusLine()->text(), QString::fromUtf8(MsgScanEnded));
    QVERIFY(pages->OpenFolderButton()->isVisible());
    QVERIFY(dialog->BackButton()->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(pages->Thumbnails()->Waiting(), 0, 30000);
    // Without the thorough pass, only "GNDR" names can appear.
    for (const QString& name : ThumbnailNames(pages->Thumbnails()))
        QVERIFY2(name.startsWith("GNDR"), qPrintable(name));
}

// Creates the application, runs every private slot in order, and returns the number of failures.
QTEST_MAIN(CarvingTests)
#include "carving_tests.moc"
