#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <cstdlib>
#include <cstring>

#include "MusicPlayer.h"

namespace music {
namespace {

// Qt's media player, made on first use on the application object's thread; every call is queued there. Errors
// are logged once; the player's own state goes on regardless.
class MultimediaOutput final : public AudioOutput {
public:
    ~MultimediaOutput() override {
        // The player belongs to the application object, which may be gone already.
        if (player_) player_->deleteLater();
    }

    void setSource(const std::filesystem::path& file) override {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
        run([url](QMediaPlayer& player) { player.setSource(url); });
    }
    void play() override {
        run([](QMediaPlayer& player) { player.play(); });
    }
    void pause() override {
        run([](QMediaPlayer& player) { player.pause(); });
    }
    void stop() override {
        run([](QMediaPlayer& player) { player.stop(); });
    }

private:
    void run(std::function<void(QMediaPlayer&)> step) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [this, step = std::move(step)] {
                if (!player_) make();
                step(*player_);
            },
            QThread::currentThread() == app->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    }

    void make() {
        player_ = new QMediaPlayer(QCoreApplication::instance());
        auto* output = new QAudioOutput(player_);
        player_->setAudioOutput(output);
        QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, player_, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia) finished();
        });
        QObject::connect(player_, &QMediaPlayer::errorOccurred, player_, [this](QMediaPlayer::Error, const QString& e) {
            if (!warned_) qWarning("music: the player cannot play: %s", qPrintable(e));
            warned_ = true;
        });
    }

    QPointer<QMediaPlayer> player_;
    bool warned_ = false;
};

}  // namespace

std::unique_ptr<AudioOutput> MusicPlayer::multimediaOutput() {
    // PLIMSET_MUSIC_OUTPUT=none keeps the player silent (scripts, machines without sound).
    if (const char* output = std::getenv("PLIMSET_MUSIC_OUTPUT");
        output != nullptr && std::strcmp(output, "none") == 0) {
        return silentOutput();
    }
    return std::make_unique<MultimediaOutput>();
}

}  // namespace music
