#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ViewController.h"
#include "core/FileHold.h"
#include "core/Result.h"

namespace ui {

// The share sheet for a text, an image or a file: copy it to the clipboard, save it to a file the person
// chooses in the desktop's save dialog or, for a file, hand it to the desktop's e-mail client (`xdg-email
// --attach`, where installed and the desktop can send mail). Presented as a page sheet; the completion hears
// which activity ran and whether it completed.
class ShareSheet : public ViewController {
public:
    // The activity kinds this sheet offers.
    static inline const QString copyActivity = QStringLiteral("copy");
    static inline const QString saveActivity = QStringLiteral("save");
    static inline const QString mailActivity = QStringLiteral("mail");

    // A file to share; `temporary` files are removed when the sheet goes. `name` is the name it goes by: shown,
    // and proposed when it is saved (numbered only against the folder saved to); the path's own file name when
    // empty.
    struct File {
        std::filesystem::path path;
        bool temporary = false;
        std::string name;
    };

    explicit ShareSheet(QString text);
    explicit ShareSheet(QImage image);
    explicit ShareSheet(File file);
    ~ShareSheet() override;

    using Completion = std::function<void(const QString& activity, bool completed)>;
    void setCompletion(Completion completion) { completion_ = std::move(completion); }
    // Where the save dialog proposes to write; by default the user's documents folder.
    void setSaveFolder(std::filesystem::path folder) { saveFolder_ = std::move(folder); }
    // Asks where to save, proposing `proposed` (a name no file has yet): the path chosen, or none when the person
    // cancelled. A file at the path chosen is replaced (the dialog asked). `parent` is the sheet's window.
    using SaveChooser =
        std::function<std::optional<std::filesystem::path>(QWidget* parent, const std::filesystem::path& proposed)>;
    // The chooser of this sheet; the desktop's save dialog (QFileDialog, which a desktop portal serves when the
    // platform theme says so) when none is given.
    void setSaveChooser(SaveChooser chooser) { saveChooser_ = std::move(chooser); }
    // The answer of the next save dialog of any sheet, in place of the dialog (the script command `save-file`):
    // a path, or none for a cancelled dialog. Taken by the save that uses it.
    static std::optional<std::optional<std::filesystem::path>>& scriptedSaveAnswer();
    // Activity kinds not to offer (set before the sheet is shown).
    void setExcludedActivityTypes(QStringList kinds) { excluded_ = std::move(kinds); }
    const QStringList& excludedActivityTypes() const { return excluded_; }
    // The kinds offered, in the order of the buttons.
    QStringList activities() const;
    // The program that sends a file by e-mail; by default `xdg-email` from PATH (none when not installed).
    void setMailProgram(std::optional<QString> program) { mailProgram_ = std::move(program); }
    // Whether the desktop can send mail at all (a program of it takes mail links), asked each time the activities
    // are worked out; the app gives the test its feedback mail uses. Without one, the mail program decides alone.
    void setMailCheck(std::function<bool()> check) { mailCheck_ = std::move(check); }

    // The activities, as a user picks them; each dismisses the sheet. A save asks where first (a cancelled
    // dialog leaves the sheet as it was) and says where it saved in an alert over the sheet, which goes with it;
    // one that fails (a full disk, a folder that cannot be written) leaves no file behind and says why instead.
    bool copyToClipboard();
    std::optional<std::filesystem::path> saveToFile();
    // Saves what the sheet shares to exactly `path`; an existing file there is an error and stays as it was.
    core::Result<std::filesystem::path> saveTo(const std::filesystem::path& path);
    // Hands the file to the mail program; when it cannot be started, an alert over the sheet says so ("Cannot
    // Open Mail"), and the sheet goes with it.
    bool sendByMail();
    void cancel();

protected:
    void loadView() override;

private:
    void finish(const QString& activity, bool completed);
    QString suffix() const;
    // The name a file goes by (see `File`).
    std::filesystem::path fileName() const;
    // Writes the shared item to `path`, whole or not at all; a file there is an error unless `replace`.
    core::Result<void> writeNew(const std::filesystem::path& path, bool replace = false) const;
    // An alert over the sheet with "OK", which ends the activity as `completed` says (at once when the sheet is
    // not presented).
    void sayHowItEnded(const QString& activity, const QString& title, const QString& message, bool completed);
    void failedToSave(const std::string& reason);
    void saved(const std::filesystem::path& path);

    std::optional<QString> text_;
    std::optional<QImage> image_;
    std::optional<File> file_;
    core::FileHold hold_;
    std::optional<std::filesystem::path> saveFolder_;
    SaveChooser saveChooser_;
    QStringList excluded_;
    std::optional<std::optional<QString>> mailProgram_;
    std::function<bool()> mailCheck_;
    Completion completion_;
};

}  // namespace ui
