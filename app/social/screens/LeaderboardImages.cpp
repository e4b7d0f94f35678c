/*
 * Supplies the leaderboard's avatars from two caches: photos by player id, and one gradient
 * picture per palette index, built on first need and then reused. `avatar` answers a photo-cache
 * hit at once. Otherwise it posts work to the main queue, which either loads the local player's
 * photo from `photoFiles_` and caches it, or falls back to `backgroundImage`. Every id with the
 * same index gets the same QImage, so `isGenerated` can tell a generated picture by its cache key.
 */
#include "social/screens/LeaderboardImages.h"

#include <unistd.h>

#include <QLinearGradient>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <cstdlib>

#include "controls/ThemeColor.h"
#include "controls/ViewHelpers.h"
#include "dispatch/Queue.h"
#include "model/ColorTheme.h"

namespace social {

LeaderboardImages::LeaderboardImages(std::string localPlayerId, std::vector<std::filesystem::path> photoFiles)
    : localPlayerId_(std::move(localPlayerId)), photoFiles_(std::move(photoFiles)) {}

// The order is `~/.face`, then `~/.face.icon`, then the AccountsService icon named after USER. An
// unset or empty variable skips its entries. A USER containing '/' is refused, so the name stays a
// single path component.
std::vector<std::filesystem::path> LeaderboardImages::accountPhotoFiles() {
    std::vector<std::filesystem::path> files;
    if (const char* home = std::getenv("HOME"); home && *home) {
        files.emplace_back(std::filesystem::path(home) / ".face");
        files.emplace_back(std::filesystem::path(home) / ".face.icon");
    }
    if (const char* user = std::getenv("USER"); user && *user && std::string(user).find('/') == std::string::npos) {
        files.emplace_back(std::filesystem::path("/var/lib/AccountsService/icons") / user);
    }
    return files;
}

// The first file that decodes wins; missing or unreadable files give null images and are skipped.
// Scaling covers 100x100 while keeping the aspect ratio, so one side may end up larger than 100.
std::optional<QImage> LeaderboardImages::loadLocalPhoto() const {
    for (const auto& file : photoFiles_) {
        QImage image(QString::fromStdString(file.string()));
        if (!image.isNull()) return image.scaled(100, 100, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    return std::nullopt;
}

// A cache hit calls the completion synchronously, before `avatar` returns; every other path calls
// it later. Only the local photo enters `photos_`, so other ids always take the queued path.
void LeaderboardImages::avatar(const std::string& id, Completion completion) {
    if (auto cached = photos_.find(id); cached != photos_.end()) {
        if (completion) completion(cached->second);
        return;
    }
    // The queued work holds only a weak pointer, so it does not keep this object alive; if the
    // object is gone, the completion receives nullopt.
    std::weak_ptr<LeaderboardImages> weak = weak_from_this();
    dispatch::Queue::main()->async([weak, id, completion = std::move(completion)] {
        auto self = weak.lock();
        if (!completion) return;
        if (!self) {
            completion(std::nullopt);
            return;
        }
        // An empty id is never treated as the local player.
        if (!id.empty() && id == self->localPlayerId_) {
            // A failed photo load is not cached, so the files are read again on the next request
            // for this id.
            if (auto photo = self->loadLocalPhoto()) {
                self->photos_[id] = *photo;
                completion(*photo);
                return;
            }
        }
        completion(self->backgroundImage(id));
    });
}

int LeaderboardImages::paletteIndex(const std::string& id) {
    std::uint64_t hash = 14695981039346656037ULL;
    // Bytes are read as unsigned char, so non-ASCII ids hash the same on every platform.
    for (unsigned char byte : id) {
        hash ^= byte;
        hash *= 1099511628211ULL;
    }
    return static_cast<int>(hash % 7);
}

// The picture is built once per index. It is an opaque image with a diagonal gradient from the
// top-right corner to the bottom-left, going from the theme colour to that colour adjusted by
// -0.3.
QImage LeaderboardImages::backgroundImage(const std::string& id) {
    const int index = paletteIndex(id);
    if (auto made = backgrounds_.find(index); made != backgrounds_.end()) return made->second;
    const QColor colour = shell::qColor(ColorTheme(static_cast<ColorTheme::Value>(index)).color());
    QImage image(50, 50, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(QPointF(50, 0), QPointF(0, 50));
    gradient.setColorAt(0, colour);
    gradient.setColorAt(1, shell::adjusted(colour, -0.3));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    backgrounds_[index] = image;
    return image;
}

bool LeaderboardImages::isGenerated(const QImage& image) const {
    for (const auto& [index, made] : backgrounds_) {
        // QImage copies share their data and cache key until one is modified, so a returned copy
        // matches here; a scaled or painted copy does not.
        if (made.cacheKey() == image.cacheKey()) return true;
    }
    return false;
}

QString LeaderboardImages::letter(const QString& name) {
    if (name.isEmpty()) return {};
    // Splitting on a grapheme boundary keeps a letter with its combining marks in one piece. If no
    // boundary is found, the whole name is used.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    const qsizetype end = finder.toNextBoundary();
    return name.left(end > 0 ? end : name.size()).toUpper();
}

}  // namespace social
