/*
 * Builds a sheet that shares one item (a text, an image or a file) through Copy, Save and Mail
 * buttons, each ending in finish, which dismisses the sheet when it is presented and then tells
 * the completion which activity ran and whether it completed. activities decides which buttons
 * loadView shows. saveToFile and saveTo both write through writeNew, which fills a temporary file
 * beside the destination and then links or renames it into place. sayHowItEnded reports saves and
 * failures in an alert and finishes only when OK is pressed. A temporary file is held while shown
 * and removed by the destructor, unless it was mailed.
 */
#include "ShareSheet.h"

#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

#include "AlertController.h"
#include "Resources.h"

namespace ui {
namespace {

// Files handed to another program, held until this one ends.
void keepHeldWhileRunning(core::FileHold hold) {
    // Function-local statics shared by every sheet, so concurrent callers go through the mutex.
    static std::mutex mutex;
    static std::vector<core::FileHold> held;
    const std::lock_guard lock(mutex);
    // Only a hold that actually holds something is kept; the vector is never emptied, so each kept
    // hold lasts until static destruction at program exit.
    if (hold.holds()) held.push_back(std::move(hold));
}

}  // namespace

// Each constructor fills exactly one of text_, image_ and file_; the rest of the class tests them
// in its own order to pick the item.
ShareSheet::ShareSheet(QString text) : text_(std::move(text)) {
    setModalPresentationStyle(PresentationStyle::pageSheet);
    setSheetDetent(SheetDetent::medium);
    setPrefersGrabberVisible(true);
}

ShareSheet::ShareSheet(QImage image) : image_(std::move(image)) {
    setModalPresentationStyle(PresentationStyle::pageSheet);
    setSheetDetent(SheetDetent::medium);
    setPrefersGrabberVisible(true);
}

ShareSheet::ShareSheet(File file) : file_(std::move(file)) {
    // Held while the sheet shows it: an export sweep of any instance leaves it alone.
    if (file_->temporary) hold_ = core::FileHold(file_->path);
    setModalPresentationStyle(PresentationStyle::pageSheet);
    setSheetDetent(SheetDetent::medium);
    setPrefersGrabberVisible(true);
}

ShareSheet::~ShareSheet() {
    // The error code keeps remove from throwing when the temporary file is already gone;
    // sendByMail clears temporary, so a mailed file survives here.
    if (file_ && file_->temporary) {
        std::error_code ignored;
        std::filesystem::remove(file_->path, ignored);
    }
}

QStringList ShareSheet::activities() const {
    QStringList offered;
    // The list order fixes the button order: copy, save, mail.
    for (const QString& kind : {copyActivity, saveActivity, mailActivity}) {
        if (excluded_.contains(kind)) continue;
        if (kind == mailActivity) {
            // mailProgram_ set to an empty inner optional means "no program" and switches mail
            // off; only an unset mailProgram_ falls back to searching PATH for xdg-email.
            const auto program = mailProgram_ ? *mailProgram_ : [] {
                const QString found = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
                return found.isEmpty() ? std::optional<QString>() : std::optional(found);
            }();
            // Mail needs all three: a file (never text or an image), a program, and, when a mail
            // check is set, a check that returns true.
            if (!file_ || !program || (mailCheck_ && !mailCheck_())) continue;
        }
        offered << kind;
    }
    return offered;
}

void ShareSheet::loadView() {
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(20, 24, 20, 20);
    auto* preview = new QLabel(view);
    preview->setObjectName(QStringLiteral("sharePreview"));
    preview->setAlignment(Qt::AlignCenter);
    // The same text, file, image order as writeNew, though only one is ever set.
    if (text_) {
        preview->setText(*text_);
        preview->setWordWrap(true);
    } else if (file_) {
        preview->setText(QString::fromStdString(fileName().string()));
        preview->setWordWrap(true);
        preview->setStyleSheet(QStringLiteral("color: white;"));
        preview->setFont(systemFont(17));
    } else if (image_) {
        // Scaled to fit a 200 by 200 box with its aspect kept, for example 800 by 400 becomes 200
        // by 100.
        preview->setPixmap(QPixmap::fromImage(image_->scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // Stretch 1 lets the preview take the spare height, pushing the buttons to the bottom.
    column->addWidget(preview, 1);
    const auto add = [&](const char* name, const QString& title, auto action) {
        auto* b = new QPushButton(title, view);
        b->setObjectName(QLatin1String(name));
        b->setFont(systemFont(17));
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: rgb(58,58,60); border-radius: 10px; "
                           "padding: 12px; color: white; }"));
        // The view is the connection's context, so the click handler is disconnected when the view
        // is destroyed.
        QObject::connect(b, &QPushButton::clicked, view, action);
        column->addWidget(b);
    };
    const QStringList offered = activities();
    if (offered.contains(copyActivity)) add("shareCopy", QStringLiteral("Copy"), [this] { copyToClipboard(); });
    if (offered.contains(saveActivity)) add("shareSave", QStringLiteral("Save to File"), [this] { saveToFile(); });
    if (offered.contains(mailActivity)) add("shareMail", QStringLiteral("Mail"), [this] { sendByMail(); });
    // Cancel is always offered, whatever activities returns.
    add("shareCancel", QStringLiteral("Cancel"), [this] { cancel(); });
    setView(view);
}

bool ShareSheet::copyToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Without a clipboard the activity still ends, as not completed.
    if (!clipboard) {
        finish(copyActivity, false);
        return false;
    }
    if (text_) clipboard->setText(*text_);
    if (image_) clipboard->setImage(*image_);
    // A file is copied as its whole contents decoded as UTF-8 text, not as a file reference; an
    // unreadable file ends the activity as not completed.
    if (file_) {
        QFile f(QString::fromStdString(file_->path.string()));
        if (!f.open(QIODevice::ReadOnly)) {
            finish(copyActivity, false);
            return false;
        }
        clipboard->setText(QString::fromUtf8(f.readAll()));
    }
    finish(copyActivity, true);
    return true;
}

std::filesystem::path ShareSheet::fileName() const {
    if (!file_) return {};
    // filename() keeps only the last part of name, for example "docs/report.txt" goes by
    // "report.txt".
    return file_->name.empty() ? file_->path.filename() : std::filesystem::path(file_->name).filename();
}

QString ShareSheet::suffix() const {
    if (file_) return QString::fromStdString(fileName().extension().string());
    // A file's suffix may be empty when its name has no extension; text saves as .txt and images
    // as PNG.
    return text_ ? QStringLiteral(".txt") : QStringLiteral(".png");
}

core::Result<void> ShareSheet::writeNew(const std::filesystem::path& path, bool replace) const {
    // Written beside the destination under a temporary name, flushed to the disk, then linked to its name (which
    // never replaces a file that appeared meanwhile) or, to replace, renamed over it in one step: a failure at
    // any step leaves nothing behind and the file replaced as it was.
    const auto failed = [&](const QString& why) {
        return core::Error::make("ShareSheet", 2, "cannot write " + path.string() + ": " + why.toStdString());
    };
    QByteArray bytes;
    if (text_) {
        bytes = text_->toUtf8();
    } else if (image_) {
        QBuffer buffer(&bytes);
        // The image is encoded to PNG in memory first, so nothing is created on disk if encoding
        // fails.
        if (!buffer.open(QIODevice::WriteOnly) || !image_->save(&buffer, "PNG")) return failed("no picture");
    } else if (file_) {
        QFile source(QString::fromStdString(file_->path.string()));
        if (!source.open(QIODevice::ReadOnly)) return failed(source.errorString());
        bytes = source.readAll();
        if (source.error() != QFileDevice::NoError) return failed(source.errorString());
    } else {
        return failed("nothing to save");
    }
    // mkstemp replaces the trailing Xs in place, so the string must be writable and stay alive for
    // the later link, rename and unlink.
    std::string temporary = (path.parent_path() / ".plimset-save-XXXXXX").string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return failed(QString::fromLocal8Bit(std::strerror(errno)));
    const char* data = bytes.constData();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    int error = 0;
    while (left > 0 && error == 0) {
        const ssize_t written = ::write(fd, data, left);
        // A write interrupted by a signal is retried with the same data.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that makes no progress is treated as a full disk, so the loop cannot spin
            // forever.
            error = written < 0 ? errno : ENOSPC;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // Flushing before linking means the name never points at bytes still only in memory.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    // link fails with EEXIST when a file appeared at path meanwhile; rename replaces an existing
    // file in one step.
    if (error == 0 &&
        (replace ? ::rename(temporary.c_str(), path.c_str()) : ::link(temporary.c_str(), path.c_str())) != 0)
        error = errno;
    ::unlink(temporary.c_str());
    // The first error wins; later close or link errors do not overwrite it.
    if (error != 0) return failed(QString::fromLocal8Bit(std::strerror(error)));
    return core::Result<void>::success();
}

void ShareSheet::sayHowItEnded(const QString& activity, const QString& title, const QString& message, bool completed) {
    auto alert = std::make_unique<AlertController>(title, message);
    alert->addAction(QStringLiteral("OK"), AlertController::ActionStyle::defaultStyle,
                     [this, activity, completed] { finish(activity, completed); });
    // When the sheet is not on screen there is nothing to show the alert over, so the activity
    // ends at once with the same outcome.
    if (isBeingPresented()) {
        present(std::move(alert), true);
    } else {
        finish(activity, completed);
    }
}

void ShareSheet::failedToSave(const std::string& reason) {
    sayHowItEnded(saveActivity, QStringLiteral("Not Saved"), QString::fromStdString(reason), false);
}

void ShareSheet::saved(const std::filesystem::path& path) {
    sayHowItEnded(saveActivity, QStringLiteral("Saved"),
                  QStringLiteral("Saved to %1.").arg(QString::fromStdString(path.string())), true);
}

std::optional<std::optional<std::filesystem::path>>& ShareSheet::scriptedSaveAnswer() {
    // The outer optional says whether an answer is scripted; the inner one is the path, or none
    // for a cancelled dialog.
    static std::optional<std::optional<std::filesystem::path>> answer;
    return answer;
}

std::optional<std::filesystem::path> ShareSheet::saveToFile() {
    std::filesystem::path folder =
        saveFolder_
            ? *saveFolder_
            : std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    std::error_code ec;
    // Errors are ignored; a folder that cannot be made shows up later as a write failure.
    std::filesystem::create_directories(folder, ec);
    const QString stem = file_ ? QString::fromStdString(fileName().stem().string()) : QStringLiteral("Plimset");
    const QString ending = suffix();
    std::filesystem::path path = folder / (stem + ending).toStdString();
    // Proposes a name no file has yet: "Plimset.txt", then "Plimset 2.txt", "Plimset 3.txt" and so
    // on.
    for (int n = 2; std::filesystem::exists(path); ++n)
        path = folder / (stem + QStringLiteral(" %1").arg(n) + ending).toStdString();
    std::optional<std::filesystem::path> chosen;
    if (auto& scripted = scriptedSaveAnswer(); scripted) {
        // exchange empties the scripted answer, so exactly one save uses it.
        chosen = *std::exchange(scripted, std::nullopt);
    } else if (saveChooser_) {
        chosen = saveChooser_(view()->window(), path);
    } else {
        // For ".png" the filter reads "PNG (*.png);;All files (*)"; without a suffix the dialog
        // has no filter.
        const QString filter = ending.isEmpty()
                                   ? QString()
                                   : QStringLiteral("%1 (*%2);;All files (*)").arg(ending.mid(1).toUpper(), ending);
        const QString file = QFileDialog::getSaveFileName(view()->window(), QStringLiteral("Save to File"),
                                                          QString::fromStdString(path.string()), filter);
        if (!file.isEmpty()) chosen = std::filesystem::path(file.toStdString());
    }
    if (!chosen || chosen->empty()) return std::nullopt;  // cancelled: the sheet stays as it was
    // Replacing is allowed exactly when the chosen file exists, because the chooser has already
    // asked about replacing it.
    if (auto written = writeNew(*chosen, std::filesystem::exists(*chosen, ec)); !written) {
        failedToSave(written.error().localizedDescription);
        return std::nullopt;
    }
    saved(*chosen);
    return chosen;
}

core::Result<std::filesystem::path> ShareSheet::saveTo(const std::filesystem::path& path) {
    std::error_code ec;
    // Unlike saveToFile, an existing file is refused here without any alert.
    if (std::filesystem::exists(path, ec)) {
        return core::Error::make("ShareSheet", 1, path.string() + " exists already; nothing was written");
    }
    if (auto written = writeNew(path); !written) {
        failedToSave(written.error().localizedDescription);
        return written.error();
    }
    // A successful saveTo ends without the "Saved" alert.
    finish(saveActivity, true);
    return path;
}

bool ShareSheet::sendByMail() {
    // Rechecking activities keeps a direct call from mailing when no button would have been
    // offered; it also guarantees file_ is set below.
    if (!activities().contains(mailActivity)) return false;
    const QString program =
        mailProgram_ && *mailProgram_ ? **mailProgram_ : QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    // No shell: the path is one argument, whatever it holds.
    const bool started =
        QProcess::startDetached(program, {QStringLiteral("--attach"), QString::fromStdString(file_->path.string())});
    if (!started) {
        sayHowItEnded(mailActivity, QStringLiteral("Cannot Open Mail"),
                      QStringLiteral("The desktop's mail helper (%1) could not be started to send %2.")
                          .arg(QFileInfo(program).fileName(), QString::fromStdString(fileName().string())),
                      false);
        return false;
    }
    // The mail client reads the file after the sheet has gone: it stays, held as long as this program runs.
    file_->temporary = false;
    keepHeldWhileRunning(std::move(hold_));
    finish(mailActivity, true);
    return true;
}

// An empty activity name tells the completion that no activity ran.
void ShareSheet::cancel() { finish(QString(), false); }

void ShareSheet::finish(const QString& activity, bool completed) {
    // Completion and activity are captured by value, so the closure reads no members of the sheet
    // when dismissal finally runs it.
    Completion completion = completion_;
    const auto done = [completion, activity, completed] {
        if (completion) completion(activity, completed);
    };
    if (isBeingPresented()) {
        dismiss(true, done);
    } else {
        done();
    }
}

}  // namespace ui
