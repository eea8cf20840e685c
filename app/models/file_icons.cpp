/*
 * Finds file icons by extension through the MIME database and icon theme, looking each extension
 * up once.
 */
#include "app/models/file_icons.h"

#include <QFileIconProvider>
#include <QMimeDatabase>

namespace vos::app {

QIcon FileIconCache::ForFile(const QString& fileName) {
    const int dot = fileName.lastIndexOf(u'.');
    // Lower-cased text after the last dot: "a.JPG" and "b.jpg" share an entry, and all names
    // without a dot share the empty key.
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    const auto it = icons_.constFind(extension);
    if (it != icons_.constEnd()) return *it;
    ++lookups_;
    static const QMimeDatabase mimes;
    const QMimeType type =
        mimes.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    // Falls back from the specific to the generic theme icon, then to the platform's plain file
    // icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileIconProvider::File);
    icons_.insert(extension, icon);
    return icon;
}

QIcon FileIconCache::ForFolder() {
    if (folder_.isNull()) folder_ = QFileIconProvider().icon(QFileIconProvider::Folder);
    return folder_;
}

} // namespace vos::app
