#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QListWidget;

namespace health {

// A picker of one or more columns of rows, list style: the chosen row of each column is highlighted and kept
// in view. `onSelect` hears the rows a person picks (not those set with `selectRow`).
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
    std::vector<QListWidget*> columns_;
    QColor background_;
};

}  // namespace health
