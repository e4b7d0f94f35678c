#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "social/LeaderboardRecords.h"
#include "ui/Label.h"
#include "ui/PagedCollectionView.h"

class QPushButton;
class Preferences;

namespace shell {
class BorderButton;
}

namespace social {

class LeaderboardImages;

// A round avatar: the picture clipped to a circle inside a ring of `ringWidth`, with the letter of a generated
// picture over it. The ring may cast a soft shadow of its own colour.
class AvatarView : public QWidget {
public:
    AvatarView(int diameter, QColor ring, double ringWidth, bool shadow, QWidget* parent = nullptr);
    void setImage(std::optional<QImage> image);
    const std::optional<QImage>& image() const { return image_; }
    // The letter label over the picture: made by `addLetter`, gone after `removeLetter`.
    void addLetter(const QString& letter);
    void removeLetter();
    QLabel* letterLabel() const { return letter_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<QImage> image_;
    QColor ring_;
    double ringWidth_;
    QLabel* letter_ = nullptr;
};

// The first three places: three columns (second, first, third from left), each a ringed avatar with a place
// badge, the name and the push-ups. While loading, the names are empty and a shimmer runs over each column.
class LeaderboardTop3Cell : public ui::CollectionCell {
public:
    explicit LeaderboardTop3Cell(QWidget* parent = nullptr);

    void configure(const std::vector<LeaderboardUserRecord>& records, const std::shared_ptr<LeaderboardImages>& images);
    void configureLoading();
    // Adds the shimmer while loading; nothing otherwise.
    void startShimmer();
    void prepareForReuse() override;

    // The record of the column at `point` (cell coordinates); none outside the configured columns.
    std::optional<LeaderboardUserRecord> recordAt(const QPoint& point) const;
    // The columns of the places shown, from left to right: the keyboard goes from place to place.
    std::vector<QRect> keyboardParts() const override;
    bool isLoading() const { return isLoading_; }
    const std::optional<std::vector<LeaderboardUserRecord>>& top3() const { return top3_; }
    // Index 0 is the first place.
    ui::Label* nameLabel(int place) const { return nameLabels_[static_cast<std::size_t>(place)]; }
    ui::Label* pushUpsLabel(int place) const { return pushUpsLabels_[static_cast<std::size_t>(place)]; }
    QLabel* placeLabel(int place) const { return placeLabels_[static_cast<std::size_t>(place)]; }
    AvatarView* avatar(int place) const { return avatars_[static_cast<std::size_t>(place)]; }
    QWidget* column(int place) const { return columns_[static_cast<std::size_t>(place)]; }

private:
    void setAvatar(std::optional<QImage> image, int column, const std::vector<std::string>& ids,
                   const std::shared_ptr<LeaderboardImages>& images);

    std::array<AvatarView*, 3> avatars_{};
    std::array<QLabel*, 3> placeLabels_{};
    std::array<ui::Label*, 3> nameLabels_{};
    std::array<ui::Label*, 3> pushUpsLabels_{};
    std::array<QWidget*, 3> columns_{};
    std::optional<std::vector<std::string>> top3Ids_;
    std::optional<std::vector<LeaderboardUserRecord>> top3_;
    bool isLoading_ = false;
};

// One place from the fourth on: the place, the avatar, the name and the push-ups.
class LeaderboardRowCell : public ui::CollectionCell {
public:
    explicit LeaderboardRowCell(QWidget* parent = nullptr);

    void configure(int place, const LeaderboardUserRecord& record, const std::shared_ptr<LeaderboardImages>& images);
    void configureLoading(int place);
    void prepareForReuse() override;

    const std::optional<LeaderboardUserRecord>& record() const { return record_; }
    QLabel* placeLabel() const { return placeLabel_; }
    ui::Label* nameLabel() const { return nameLabel_; }
    QLabel* pushUpsLabel() const { return pushUpsLabel_; }
    AvatarView* avatar() const { return avatar_; }

private:
    void setAvatar(std::optional<QImage> image, const std::optional<std::string>& id,
                   const std::shared_ptr<LeaderboardImages>& images);

    QLabel* placeLabel_;
    AvatarView* avatar_;
    ui::Label* nameLabel_;
    QLabel* pushUpsLabel_;
    std::optional<std::string> id_;
    std::optional<LeaderboardUserRecord> record_;
};

// The switch between the friends and the global board. A new cell has no segment selected and tells nobody.
class LeaderboardFilterCell : public ui::CollectionCell {
public:
    explicit LeaderboardFilterCell(QWidget* parent = nullptr);
    // Told of a segment the user chose; the cell then stores it in `preferences` as the shown segment.
    std::function<void(LeaderboardSegment)> onSelect;
    Preferences* preferences = nullptr;
    void setSelectedSegment(std::optional<LeaderboardSegment> segment);
    std::optional<LeaderboardSegment> selectedSegment() const;
    // As if the user chose `segment`.
    void choose(LeaderboardSegment segment);
    QPushButton* button(LeaderboardSegment segment) const;

private:
    std::array<QPushButton*, 2> buttons_{};
};

// The notice of a board with fewer than two entries.
class LeaderboardEmptyCell : public ui::CollectionCell {
public:
    explicit LeaderboardEmptyCell(QWidget* parent = nullptr);
};

// The invite button below a short board.
class LeaderboardInviteFriendCell : public ui::CollectionCell {
public:
    explicit LeaderboardInviteFriendCell(QWidget* parent = nullptr);
    std::function<void()> onInvite;
    QPushButton* button() const;

private:
    shell::BorderButton* button_;
};

// The notice of a failed load: "retry" reloads, "notAuthenticated" asks to sign in, "noServer" tells how to
// name a server and opens the data folder where its address may be kept.
class LeaderboardRetryCell : public ui::CollectionCell {
public:
    enum class State { retry, notAuthenticated, noServer };
    static constexpr const char* noServerTitle = "Leaderboards Need a Server";
    static constexpr const char* noServerMessage =
        "Leaderboards, friends and backup talk to a Plimset server you run. Set PLIMSET_BACKEND_URL to its "
        "address, or put its address in backend.json in Plimset's data folder, then start Plimset again.";
    static constexpr const char* noServerButtonTitle = "Open Data Folder";
    explicit LeaderboardRetryCell(QWidget* parent = nullptr);
    void configure(State state);
    State state() const { return state_; }
    std::function<void()> onRetry;
    std::function<void()> onSignIn;
    std::function<void()> onOpenDataFolder;
    QLabel* titleLabel() const { return titleLabel_; }
    QLabel* messageLabel() const { return messageLabel_; }
    QPushButton* actionButton() const;
    void press();

private:
    State state_ = State::retry;
    QLabel* titleLabel_;
    QLabel* messageLabel_;
    shell::BorderButton* button_;
};

// "{} push-ups" with the count in the locale's grouping.
QString pushUpsText(long long count);
// "<name> <place as ordinal> <push-ups>", the accessible name of a place.
QString accessibleText(const LeaderboardUserRecord& record, int place);

}  // namespace social
