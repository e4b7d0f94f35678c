#include "ShareSheet.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <fstream>

#include "Resources.h"

namespace ui {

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
    setModalPresentationStyle(PresentationStyle::pageSheet);
    setSheetDetent(SheetDetent::medium);
    setPrefersGrabberVisible(true);
}

ShareSheet::~ShareSheet() {
    if (file_ && file_->temporary) {
        std::error_code ignored;
        std::filesystem::remove(file_->path, ignored);
    }
}

QStringList ShareSheet::activities() const {
    QStringList offered;
    for (const QString& kind : {copyActivity, saveActivity, mailActivity}) {
        if (excluded_.contains(kind)) continue;
        if (kind == mailActivity) {
            const auto program = mailProgram_ ? *mailProgram_ : [] {
                const QString found = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
                return found.isEmpty() ? std::optional<QString>() : std::optional(found);
            }();
            if (!file_ || !program) continue;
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
    if (text_) {
        preview->setText(*text_);
        preview->setWordWrap(true);
    } else if (file_) {
        preview->setText(QString::fromStdString(file_->path.filename().string()));
        preview->setWordWrap(true);
        preview->setStyleSheet(QStringLiteral("color: white;"));
        preview->setFont(systemFont(17));
    } else if (image_) {
        preview->setPixmap(QPixmap::fromImage(image_->scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    column->addWidget(preview, 1);
    const auto add = [&](const char* name, const QString& title, auto action) {
        auto* b = new QPushButton(title, view);
        b->setObjectName(QLatin1String(name));
        b->setFont(systemFont(17));
        b->setStyleSheet(
            QStringLiteral("QPushButton { background: rgb(58,58,60); border-radius: 10px; "
                           "padding: 12px; color: white; }"));
        QObject::connect(b, &QPushButton::clicked, view, action);
        column->addWidget(b);
    };
    const QStringList offered = activities();
    if (offered.contains(copyActivity)) add("shareCopy", QStringLiteral("Copy"), [this] { copyToClipboard(); });
    if (offered.contains(saveActivity)) add("shareSave", QStringLiteral("Save to File"), [this] { saveToFile(); });
    if (offered.contains(mailActivity)) add("shareMail", QStringLiteral("Mail"), [this] { sendByMail(); });
    add("shareCancel", QStringLiteral("Cancel"), [this] { cancel(); });
    setView(view);
}

bool ShareSheet::copyToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        finish(copyActivity, false);
        return false;
    }
    if (text_) clipboard->setText(*text_);
    if (image_) clipboard->setImage(*image_);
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

QString ShareSheet::suffix() const {
    if (file_) return QString::fromStdString(file_->path.extension().string());
    return text_ ? QStringLiteral(".txt") : QStringLiteral(".png");
}

// Writes the shared item to `path`, which must not exist yet.
bool ShareSheet::writeNew(const std::filesystem::path& path) const {
    const QString name = QString::fromStdString(path.string());
    if (text_) {
        QFile f(name);
        return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(text_->toUtf8()) >= 0;
    }
    if (image_) {
        QFile f(name);
        return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && image_->save(&f, "PNG");
    }
    if (file_) {
        std::error_code ec;
        return std::filesystem::copy_file(file_->path, path, std::filesystem::copy_options::none, ec);
    }
    return false;
}

std::optional<std::filesystem::path> ShareSheet::saveToFile() {
    std::filesystem::path folder =
        saveFolder_
            ? *saveFolder_
            : std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const QString stem = file_ ? QString::fromStdString(file_->path.stem().string()) : QStringLiteral("Plimset");
    const QString ending = suffix();
    std::filesystem::path path = folder / (stem + ending).toStdString();
    for (int n = 2; std::filesystem::exists(path); ++n)
        path = folder / (stem + QStringLiteral(" %1").arg(n) + ending).toStdString();
    const bool ok = writeNew(path);
    finish(saveActivity, ok);
    if (!ok) return std::nullopt;
    return path;
}

core::Result<std::filesystem::path> ShareSheet::saveTo(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
        return core::Error::make("ShareSheet", 1, path.string() + " exists already; nothing was written");
    }
    if (!writeNew(path)) {
        finish(saveActivity, false);
        return core::Error::make("ShareSheet", 2, "cannot write " + path.string());
    }
    finish(saveActivity, true);
    return path;
}

bool ShareSheet::sendByMail() {
    if (!activities().contains(mailActivity)) return false;
    const QString program =
        mailProgram_ && *mailProgram_ ? **mailProgram_ : QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    // No shell: the path is one argument, whatever it holds.
    const bool started =
        QProcess::startDetached(program, {QStringLiteral("--attach"), QString::fromStdString(file_->path.string())});
    // The mail client reads the file after the sheet has gone.
    if (started) file_->temporary = false;
    finish(mailActivity, started);
    return started;
}

void ShareSheet::cancel() { finish(QString(), false); }

void ShareSheet::finish(const QString& activity, bool completed) {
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
