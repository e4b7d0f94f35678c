#pragma once

#include <QImage>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

#include "ViewController.h"

namespace ui {

// The share sheet for a text or an image: copy it to the clipboard, or save it to a file. Presented as a
// page sheet; the completion hears which activity ran ("copy", "save") and whether it completed.
class ShareSheet : public ViewController {
public:
    explicit ShareSheet(QString text);
    explicit ShareSheet(QImage image);

    using Completion = std::function<void(const QString& activity, bool completed)>;
    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    // Where "save" writes; by default a file in the user's documents folder.
    void setSaveFolder(std::filesystem::path folder) { saveFolder_ = std::move(folder); }

    // The activities, as a user picks them; both dismiss the sheet.
    bool copyToClipboard();
    std::optional<std::filesystem::path> saveToFile();
    void cancel();

protected:
    void loadView() override;

private:
    void finish(const QString& activity, bool completed);

    std::optional<QString> text_;
    std::optional<QImage> image_;
    std::optional<std::filesystem::path> saveFolder_;
    Completion completion_;
};

}  // namespace ui
