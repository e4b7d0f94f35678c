#include "ShareSheet.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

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
    add("shareCopy", QStringLiteral("Copy"), [this] { copyToClipboard(); });
    add("shareSave", QStringLiteral("Save to File"), [this] { saveToFile(); });
    add("shareCancel", QStringLiteral("Cancel"), [this] { cancel(); });
    setView(view);
}

bool ShareSheet::copyToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        finish(QStringLiteral("copy"), false);
        return false;
    }
    if (text_) clipboard->setText(*text_);
    if (image_) clipboard->setImage(*image_);
    finish(QStringLiteral("copy"), true);
    return true;
}

std::optional<std::filesystem::path> ShareSheet::saveToFile() {
    std::filesystem::path folder =
        saveFolder_
            ? *saveFolder_
            : std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const QString stem = QStringLiteral("Plimset");
    const QString suffix = text_ ? QStringLiteral(".txt") : QStringLiteral(".png");
    std::filesystem::path path = folder / (stem + suffix).toStdString();
    for (int n = 2; std::filesystem::exists(path); ++n)
        path = folder / (stem + QStringLiteral(" %1").arg(n) + suffix).toStdString();
    bool ok = false;
    if (text_) {
        QFile f(QString::fromStdString(path.string()));
        ok = f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(text_->toUtf8()) >= 0;
    } else if (image_) {
        ok = image_->save(QString::fromStdString(path.string()), "PNG");
    }
    finish(QStringLiteral("save"), ok);
    if (!ok) return std::nullopt;
    return path;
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
