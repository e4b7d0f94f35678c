#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QListWidget;

namespace health {

// A picker of one or more columns of rows, list style: the chosen row of each column is highlighted and kept
// in view. A person picks a row with a click, or moves a column's choice as a wheel with the keys (the arrows,
// Home, End, the page keys). `onSelect` hears each row a person picks (not those set with `selectRow`), once.
class PickerView : public QWidget {
public:
    explicit PickerView(const QString& name, QWidget* parent = nullptr);

    // Replaces the columns: their titles and widths in points.
    void setColumns(const std::vector<QStringList>& titles, const std::vector<int>& widths);
    void selectRow(int row, int component);
    int selectedRow(int component) const;
    int numberOfComponents() const { return static_cast<int>(columns_.size()); }
    void setBackgroundColor(const QColor& color);

    std::function<void(int row, int component)> onSelect;

private:
    // A person's pick of `row` in `component`: chosen and told, unless it is the chosen row already.
    void choose(int row, int component);

    std::vector<QListWidget*> columns_;
    std::vector<int> chosen_;  // the chosen row of each column
    QColor background_;
};

}  // namespace health
