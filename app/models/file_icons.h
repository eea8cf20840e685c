// Icons of files by their type, looked up by name (never by opening the file) through the
// desktop's MIME database and icon theme, and kept per extension so a listing of thousands of
// photos asks once.
#pragma once

#include <QHash>
#include <QIcon>
#include <QString>

namespace vos::app {

class FileIconCache {
public:
    QIcon ForFile(const QString& fileName);
    QIcon ForFolder();
    int Lookups() const { return lookups_; } // distinct extensions looked up so far

private:
    QHash<QString, QIcon> icons_;
    QIcon folder_;
    int lookups_ = 0;
};

} // namespace vos::app
