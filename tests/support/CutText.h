#pragma once

// One-line labels that cannot show their whole text and lose its beginning: a label aligned right or centred
// draws a text wider than itself from a point left of its own edge, so "Tuesday, Dec 15" reads "esday, Dec 15".
// A label of `ui::Label` shrinks or ends its text with an ellipsis instead, and a wrapping label breaks it into
// lines; neither is counted.

#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <string>

#include "ui/Label.h"

namespace plimset::test {

// The labels cut so, one "name \"text\" (width of needed px)" each, joined by "; "; empty when none is.
inline std::string labelsCutAtTheStart(const QWidget* root) {
    QStringList cut;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->wordWrap() || dynamic_cast<const ui::Label*>(label)) continue;
        if (label->text().isEmpty() || !label->pixmap().isNull() || label->textFormat() == Qt::RichText) continue;
        if ((label->alignment() & Qt::AlignHorizontal_Mask) == Qt::AlignLeft) continue;
        const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
        if (needed > label->contentsRect().width())
            cut << QStringLiteral("%1 \"%2\" (%3 of %4 px)")
                       .arg(label->objectName(), label->text())
                       .arg(label->contentsRect().width())
                       .arg(needed);
    }
    return cut.join(QStringLiteral("; ")).toStdString();
}

}  // namespace plimset::test
