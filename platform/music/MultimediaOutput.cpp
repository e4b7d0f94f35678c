#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "MusicPlayer.h"

namespace music {
namespace {

// The program that tries the back-end out in a process of its own.
QString probeProgram() {
    if (const char* set = std::getenv("PLIMSET_MEDIA_PROBE"); set != nullptr && *set != '\0')
        return QString::fromLocal8Bit(set);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plimset-media-probe");
}

// Qt's media player, made on the application object's thread once the probe said the back-end plays the first
// song; every call is queued there, and calls made while the probe runs wait for its answer. When the back-end
// cannot play, the player is never made: every later call is dropped and answered with the failure.
class MultimediaOutput final : public AudioOutput {
public:
    ~MultimediaOutput() override {
        // Both belong to the application object, which may be gone already.
        if (probe_) {
            probe_->disconnect();
            probe_->kill();
            probe_->deleteLater();
        }
        if (player_) player_->deleteLater();
    }

    void setSource(const std::filesystem::path& file) override {
        const QUrl url = QUrl::fromLocalFile(QString::fromStdString(file.string()));
        run([url](QMediaPlayer& player) { player.setSource(url); }, file);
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
    enum class Backend { unknown, probing, plays, cannotPlay };
    using Step = std::function<void(QMediaPlayer&)>;

    void run(Step step, std::filesystem::path source = {}) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [this, step = std::move(step), source = std::move(source)]() mutable {
                switch (backend_) {
                    case Backend::plays:
                        if (!player_) make();
                        step(*player_);
                        return;
                    case Backend::cannotPlay:
                        report(reason_);  // each new song or start hears it again; the player logs it once
                        return;
                    case Backend::unknown:
                    case Backend::probing:
                        waiting_.push_back(std::move(step));
                        if (backend_ == Backend::unknown && !source.empty()) startProbe(source);
                        return;
                }
            },
            QThread::currentThread() == app->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    }

    void startProbe(const std::filesystem::path& source) {
        const QString program = probeProgram();
        if (!QFileInfo(program).isExecutable()) {
            give(false, "the media probe " + program.toStdString() + " is missing");
            return;
        }
        backend_ = Backend::probing;
        probe_ = new QProcess(QCoreApplication::instance());
        probe_->setProcessChannelMode(QProcess::SeparateChannels);
        probe_->setStandardOutputFile(QProcess::nullDevice());
        QProcess* probe = probe_;
        QObject::connect(probe, &QProcess::finished, probe, [this, probe](int code, QProcess::ExitStatus status) {
            probe->deleteLater();
            probe_ = nullptr;
            if (status == QProcess::NormalExit && code == 0) {
                give(true, {});
            } else if (status == QProcess::CrashExit) {
                give(false, "the media back-end stopped while loading (are its plug-ins installed?)");
            } else {
                // The probe's last line says why; the lines before are the back-end's own chatter.
                const QList<QByteArray> lines = probe->readAllStandardError().trimmed().split('\n');
                const QByteArray last = lines.isEmpty() ? QByteArray() : lines.last().trimmed();
                give(false, last.isEmpty() ? std::string("the media back-end cannot play") : last.toStdString());
            }
        });
        QObject::connect(probe, &QProcess::errorOccurred, probe, [this, probe](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            probe->deleteLater();
            probe_ = nullptr;
            give(false, "the media probe did not start: " + probe->errorString().toStdString());
        });
        probe->start(program, {QString::fromStdString(source.string())});
    }

    void give(bool plays, const std::string& reason) {
        std::vector<Step> waiting;
        waiting.swap(waiting_);
        if (!plays) {
            backend_ = Backend::cannotPlay;
            reason_ = reason;
            report(reason);
            return;
        }
        backend_ = Backend::plays;
        if (!player_) make();
        for (Step& step : waiting) step(*player_);
    }

    // Later, from the event loop: the player may be calling in with its lock held.
    void report(const std::string& reason) {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [alive = std::weak_ptr<MultimediaOutput*>(self_), reason] {
                if (const auto self = alive.lock()) (*self)->failed(reason);
            },
            Qt::QueuedConnection);
    }

    void make() {
        player_ = new QMediaPlayer(QCoreApplication::instance());
        auto* output = new QAudioOutput(player_);
        player_->setAudioOutput(output);
        QObject::connect(player_, &QMediaPlayer::mediaStatusChanged, player_, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia) finished();
        });
        QObject::connect(player_, &QMediaPlayer::errorOccurred, player_,
                         [this](QMediaPlayer::Error, const QString& e) { report(e.toStdString()); });
    }

    std::shared_ptr<MultimediaOutput*> self_ = std::make_shared<MultimediaOutput*>(this);
    Backend backend_ = Backend::unknown;
    std::string reason_;
    std::vector<Step> waiting_;
    QPointer<QProcess> probe_;
    QPointer<QMediaPlayer> player_;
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
