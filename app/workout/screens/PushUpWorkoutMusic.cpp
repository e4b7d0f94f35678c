// The workout screen's music strip: the song and artist, play/pause, previous, next and the choice of music
// service, driven through the screen's music coordinator.

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "PushUpWorkoutViewController.h"
#include "controls/ScrollingLabel.h"
#include "support/LocalizedStrings.h"
#include "ui/AlertController.h"
#include "ui/Resources.h"

namespace workout {
namespace {

// Side of every strip button in pixels. makeIconButton draws the icon 8 smaller, so 36 gives 28×28
// artwork with a margin inside the button.
constexpr int kControlSide = 36;
// The service over the music folder's songs, named as the permissions page names it.
const QString kMusicLibraryTitle = QStringLiteral("Music Library");

// An absent text becomes an empty string. nowPlayingDidChange relies on that to hide the artist
// line when there is no artist.
QString plain(const std::optional<std::string>& text) { return text ? QString::fromStdString(*text) : QString(); }

// Makes a flat, borderless, fixed-size button owned by `parent`, so Qt frees it along with the
// strip. The object name lets style sheets address it.
QPushButton* makeIconButton(const QString& name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFixedSize(kControlSide, kControlSide);
    button->setIconSize(QSize(kControlSide - 8, kControlSide - 8));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton { border: none; background: transparent; }");
    return button;
}

// Loads the named artwork at the button's current icon size, mirrored left to right when asked.
// When ui::image gives nothing, the button keeps the icon it already had.
void setImage(QPushButton* button, const char* name, bool mirrored = false) {
    const QSize size = button->iconSize();
    if (auto image = ui::image(name, size)) {
        button->setIcon(QIcon(QPixmap::fromImage(mirrored ? image->mirrored(true, false) : *image)));
    }
}

// Shows a music service's alerts over the workout screen while it exists.
class ScreenMusicPresenter final : public MusicPresenter {
public:
    // Takes the workout screen as a QPointer, so the presenter never keeps the screen alive.
    explicit ScreenMusicPresenter(ui::ViewController* screen) : screen_(screen) {}

    // Builds an alert with one action per MusicAlert action, styled as cancel where the action
    // says so. Each handler is moved into the alert, so the alert passed in is used up.
    void presentMusicAlert(MusicAlert alert) override {
        // The screen is already gone: the alert is dropped without being shown.
        if (!screen_) return;
        auto controller = std::make_unique<ui::AlertController>(QString::fromStdString(alert.title),
                                                                QString::fromStdString(alert.message));
        for (auto& action : alert.actions) {
            controller->addAction(QString::fromStdString(action.title),
                                  action.cancel ? ui::AlertController::ActionStyle::cancel
                                                : ui::AlertController::ActionStyle::defaultStyle,
                                  std::move(action.handler));
        }
        screen_->present(std::move(controller), true);
    }

private:
    QPointer<ui::ViewController> screen_;
};

}  // namespace

// Builds the strip and fills the screen's music members (buttons and labels). It must run before
// loadMusic, which hides musicServiceButton, and before any music delegate call, since those calls
// write to these widgets.
QWidget* PushUpWorkoutViewController::makeMusicStrip(QWidget* parent) {
    auto* strip = new QWidget(parent);
    strip->setObjectName("musicStrip");
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);

    // The note button opens the service sheet; its picture never changes.
    mediaPickerButton = makeIconButton("mediaPickerButton", strip);
    setImage(mediaPickerButton, "music_note");
    mediaPickerButton->setAccessibleName("Music");
    row->addWidget(mediaPickerButton);

    // Starts without a picture; musicServiceDidChange gives it the current service's icon.
    musicServiceButton = makeIconButton("musicServiceButton", strip);
    row->addWidget(musicServiceButton);

    // Titles come from the files: always plain text, never markup.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    // An Ignored horizontal policy keeps a long title from widening the row; the label scrolls it
    // instead, fading 16 pixels at the edges.
    songTitleLabel = new shell::ScrollingLabel(strip);
    songTitleLabel->setObjectName("songTitleLabel");
    songTitleLabel->setFont(ui::systemFont(20, QFont::Bold));
    songTitleLabel->setTextColor(Qt::white);
    songTitleLabel->setFadeLength(16);
    songTitleLabel->setTrailingBuffer(30);
    songTitleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(songTitleLabel);
    // Plain text and an Ignored width: an artist name can neither inject markup nor push the
    // buttons off the row.
    artistLabel = new QLabel(strip);
    artistLabel->setObjectName("artistLabel");
    artistLabel->setTextFormat(Qt::PlainText);
    artistLabel->setFont(ui::systemFont(15, QFont::Light));
    artistLabel->setMinimumWidth(0);
    artistLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette palette = artistLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    artistLabel->setPalette(palette);
    texts->addWidget(artistLabel);
    // Stretch factor 1 gives the two text lines all the width the buttons do not take.
    row->addLayout(texts, 1);

    skipToPreviousButton = makeIconButton("skipToPreviousButton", strip);
    playPauseButton = makeIconButton("playPauseButton", strip);
    skipToNextButton = makeIconButton("skipToNextButton", strip);
    // "Previous" is the "next" artwork mirrored.
    setImage(skipToPreviousButton, "next", true);
    setImage(playPauseButton, "play");
    setImage(skipToNextButton, "next");
    skipToPreviousButton->setAccessibleName("Previous");
    playPauseButton->setAccessibleName("Play");
    skipToNextButton->setAccessibleName("Next");
    row->addWidget(skipToPreviousButton);
    row->addWidget(playPauseButton);
    row->addWidget(skipToNextButton);

    // Each connection uses the screen as its context object, so Qt drops it when the screen is
    // destroyed.
    QObject::connect(playPauseButton, &QPushButton::clicked, this, [this] { playPauseButtonPressed(); });
    QObject::connect(skipToPreviousButton, &QPushButton::clicked, this, [this] { skipToPreviousButtonPressed(); });
    QObject::connect(skipToNextButton, &QPushButton::clicked, this, [this] { skipToNextButtonPressed(); });
    QObject::connect(mediaPickerButton, &QPushButton::clicked, this, [this] { mediaPickerButtonPressed(); });
    // Both the note button and the service button open the same service sheet.
    QObject::connect(musicServiceButton, &QPushButton::clicked, this, [this] { mediaPickerButtonPressed(); });
    return strip;
}

// Makes the coordinator with this screen as its delegate and hands the same instance to the model,
// so the model and the buttons drive one player.
void PushUpWorkoutViewController::loadMusic() {
    musicCoordinator = makeMusicCoordinator_(this);
    model_->setMusic(musicCoordinator);
    musicServiceButton->hide();
}

// Makes a fresh presenter on each call. It holds the screen only through a QPointer, so a
// coordinator that keeps the presenter after the screen is gone shows nothing.
MusicPresenterPtr PushUpWorkoutViewController::musicPresenter() { return std::make_shared<ScreenMusicPresenter>(this); }

// Asks whichever service is current whether it is playing, so the picture is right after a switch.
// Does nothing before loadMusic has made a coordinator.
void PushUpWorkoutViewController::updatePlayPauseImage() {
    if (!musicCoordinator) return;
    const bool playing = musicCoordinator->musicService().isPlaying();
    setImage(playPauseButton, playing ? "pause" : "play");
    playPauseButton->setAccessibleName(playing ? "Pause" : "Play");
}

// Every music control cancels the model's inactivity timer first, even when there is no
// coordinator yet.
void PushUpWorkoutViewController::playPauseButtonPressed() {
    cancelInactivityTimer();
    if (!musicCoordinator) return;
    const QPointer<PushUpWorkoutViewController> self(this);
    // The picture is refreshed only in the completion, once the toggle is done. The QPointer skips
    // the refresh if the screen is destroyed before then.
    musicCoordinator->playPause(musicPresenter(), [self] {
        if (self) self->updatePlayPauseImage();
    });
}

void PushUpWorkoutViewController::skipToPreviousButtonPressed() {
    cancelInactivityTimer();
    if (musicCoordinator) musicCoordinator->musicService().skipToPrevious();
}

void PushUpWorkoutViewController::skipToNextButtonPressed() {
    cancelInactivityTimer();
    if (musicCoordinator) musicCoordinator->musicService().skipToNext();
}

// Offers the two services plus cancel as an action sheet over the screen.
void PushUpWorkoutViewController::mediaPickerButtonPressed() {
    cancelInactivityTimer();
    if (!musicCoordinator) return;
    auto sheet = std::make_unique<ui::AlertController>("Music", "Choose your music service",
                                                       ui::AlertController::Style::actionSheet);
    // The actions hold the coordinator weakly, so a sheet answered after the coordinator is gone
    // does nothing. The presenter is made now, so alerts raised by a switch appear over this
    // screen.
    const std::weak_ptr<MusicCoordinator> coordinator = musicCoordinator;
    const MusicPresenterPtr presenter = musicPresenter();
    // The library service plays the music folder's songs: it is named and pictured as the music library.
    sheet->addAction(kMusicLibraryTitle, ui::AlertController::ActionStyle::defaultStyle, [coordinator, presenter] {
        if (auto c = coordinator.lock()) c->switchToAppleMusic(presenter);
    });
    sheet->addAction("Spotify", ui::AlertController::ActionStyle::defaultStyle, [coordinator, presenter] {
        if (auto c = coordinator.lock()) c->switchToSpotify(presenter);
    });
    // Cancel has no handler and only closes the sheet.
    sheet->addAction(QString::fromStdString(LocalizedStrings::cancel()), ui::AlertController::ActionStyle::cancel);
    // The services' own pictures, in their own colours.
    if (auto icon = ui::image("Apple_Music_Icon", QSize(26, 26))) sheet->setActionImage(kMusicLibraryTitle, *icon);
    if (auto icon = ui::image("Spotify_Icon", QSize(26, 26))) sheet->setActionImage("Spotify", *icon);
    present(std::move(sheet), true);
}

// Example: artist nullopt with title "Run" makes the artist label "", so it hides, and the title
// shows "Run".
void PushUpWorkoutViewController::nowPlayingDidChange(const std::optional<std::string>& artist,
                                                      const std::optional<std::string>& title) {
    artistLabel->setText(plain(artist));
    // Without an artist the title sits level with the buttons.
    artistLabel->setVisible(!artistLabel->text().isEmpty());
    songTitleLabel->setText(plain(title));
}

// The service's icon name selects the service button's picture. With service type 1,
// isSpotifyCurrent_ is set and previous/next are hidden; any other type shows them again.
void PushUpWorkoutViewController::musicServiceDidChange(MusicService& service) {
    setImage(musicServiceButton, service.icon().c_str());
    isSpotifyCurrent_ = service.serviceType() == 1;
    skipToNextButton->setVisible(!isSpotifyCurrent_);
    skipToPreviousButton->setVisible(!isSpotifyCurrent_);
    // The service left behind was stopped: the picture follows the new one.
    updatePlayPauseImage();
}

// Keeps play/pause in step with changes that do not come from this screen's button.
void PushUpWorkoutViewController::playbackStateDidChange() { updatePlayPauseImage(); }

}  // namespace workout
