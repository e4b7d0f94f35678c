#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace social {

// The avatars of the leaderboard: the local player's own photo (the account's icon from the desktop's usual
// places), else a generated 50x50 gradient of one of the seven theme colours chosen by a stable hash of the
// player's id. Generated pictures are shared per colour, so the cells recognise them (`isGenerated`) and lay
// the name's letter over them. Main thread.
class LeaderboardImages : public std::enable_shared_from_this<LeaderboardImages> {
public:
    using Completion = std::function<void(std::optional<QImage>)>;

    // `localPlayerId` is the id the backend shows for this user; `photoFiles` are tried in order for its photo.
    LeaderboardImages(std::string localPlayerId, std::vector<std::filesystem::path> photoFiles);
    // The desktop's usual places of the account's icon for the current user.
    static std::vector<std::filesystem::path> accountPhotoFiles();

    // The picture of `id`: a cached photo at once; otherwise later, on the main queue, the local player's photo
    // or the generated picture (nothing when the object went meanwhile).
    void avatar(const std::string& id, Completion completion);
    // The generated picture of the id's palette index.
    QImage backgroundImage(const std::string& id);
    bool isGenerated(const QImage& image) const;
    // 0 to 6: an unsigned 64-bit FNV-1a hash of the id's bytes, modulo 7 (the same in every run).
    static int paletteIndex(const std::string& id);
    // The first grapheme cluster of a name, upper-cased; empty for an empty name.
    static QString letter(const QString& name);

    std::size_t generatedCount() const { return backgrounds_.size(); }
    std::size_t photoCount() const { return photos_.size(); }

private:
    std::optional<QImage> loadLocalPhoto() const;

    std::string localPlayerId_;
    std::vector<std::filesystem::path> photoFiles_;
    std::map<std::string, QImage> photos_;
    std::map<int, QImage> backgrounds_;
};

}  // namespace social
