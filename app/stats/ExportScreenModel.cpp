/*
 * Holds the export screen's three choices and gives the texts of its rows and menus. The date
 * range and format are read from the preferences when the model is made and written back on each
 * choice; the interval lives only in the model. A menu index passed to `choose` refers to the same
 * order `menuItems` lists.
 */
#include "ExportScreenModel.h"

#include "model/Preferences.h"

namespace stats {

ExportScreenModel::ExportScreenModel(Preferences& preferences) : preferences_(preferences) {
    // Missing or unknown stored text falls back to `lifetime` and JSON.
    selectedDateRange_ = storedDateRange(preferences_.string(Preferences::PreferenceType::exportDateRange));
    selectedOption_ = storedOption(preferences_.string(Preferences::PreferenceType::exportOption));
}

std::string ExportScreenModel::title(Row row) {
    switch (row) {
        case Row::dateRange:
            return "Date Range";
        case Row::exportOption:
            return "Export Format";
        case Row::interval:
            return "Interval";
    }
    return {};
}

std::string ExportScreenModel::detail(Row row) const {
    switch (row) {
        case Row::dateRange:
            return stats::title(selectedDateRange_);
        case Row::exportOption:
            return detailText(selectedOption_);
        case Row::interval:
            return stats::title(selectedInterval_);
    }
    return {};
}

std::vector<std::string> ExportScreenModel::menuItems(Row row) {
    std::vector<std::string> items;
    switch (row) {
        case Row::dateRange:
            for (ExportDateRange range : allCases<ExportDateRange>()) items.push_back(stats::title(range));
            break;
        case Row::exportOption:
            // The format menu lists the raw lower-case names, while the row's detail shows them in
            // upper case.
            for (ExportOption option : allCases<ExportOption>()) items.emplace_back(rawValue(option));
            break;
        case Row::interval:
            for (ExportInterval interval : allCases<ExportInterval>()) items.push_back(stats::title(interval));
            break;
    }
    return items;
}

bool ExportScreenModel::choose(Row row, std::size_t index) {
    switch (row) {
        case Row::dateRange:
            // An index past the cases changes nothing and returns false.
            if (index >= allCases<ExportDateRange>().size()) return false;
            selectedDateRange_ = allCases<ExportDateRange>()[index];
            preferences_.setString(rawValue(selectedDateRange_), Preferences::PreferenceType::exportDateRange);
            return true;
        case Row::exportOption:
            if (index >= allCases<ExportOption>().size()) return false;
            selectedOption_ = allCases<ExportOption>()[index];
            preferences_.setString(rawValue(selectedOption_), Preferences::PreferenceType::exportOption);
            return true;
        case Row::interval:
            if (index >= allCases<ExportInterval>().size()) return false;
            // Not written to the preferences, so a new model does not keep this choice.
            selectedInterval_ = allCases<ExportInterval>()[index];
            return true;
    }
    return false;
}

}  // namespace stats
