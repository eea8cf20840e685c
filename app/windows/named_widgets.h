// Controls made with their accessible names: what a screen reader announces and what the
// end-to-end tests find them by.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>

namespace vos::app {

// A push button whose accessible name is its caption.
inline QPushButton* Button(const char* text, QWidget* parent) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setAccessibleName(QString::fromUtf8(text));
    return b;
}

// A right-aligned sector field, wide enough for eleven digits, named by its caption.
inline QLineEdit* RangeEdit(const char* caption, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setAccessibleName(caption);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance("99999999999") + 12);
    return e;
}

} // namespace vos::app
