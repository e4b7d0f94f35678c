// plimset-media-probe FILE: whether Qt Multimedia's back-end plays FILE on this machine. The app asks in a process
// of its own because a back-end without its plug-ins can end the process that loads it (a crash inside the
// back-end, not an error it reports); here that ends only the probe.
// Exit status: 0 it plays (muted, for a moment), 1 it cannot (the reason on stderr), 2 wrong use.
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {

// Long enough for a slow machine to build the pipeline; the app waits for the answer without blocking.
constexpr int kAnswerWithinMs = 15'000;

void cannot(const QString& reason) {
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    QCoreApplication::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: plimset-media-probe FILE\n");
        return 2;
    }
    QMediaPlayer player;
    QAudioOutput output;
    output.setMuted(true);
    player.setAudioOutput(&output);
    QObject::connect(&player, &QMediaPlayer::errorOccurred, &app,
                     [](QMediaPlayer::Error, const QString& message) { cannot(message); });
    QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &app, [&player](QMediaPlayer::MediaStatus status) {
        switch (status) {
            case QMediaPlayer::LoadedMedia:
                player.play();
                break;
            case QMediaPlayer::BufferedMedia:
            case QMediaPlayer::EndOfMedia:
                QCoreApplication::exit(0);
                break;
            case QMediaPlayer::InvalidMedia:
                cannot(QStringLiteral("the file cannot be played"));
                break;
            default:
                break;
        }
    });
    QTimer::singleShot(kAnswerWithinMs, &app, [] { cannot(QStringLiteral("the media back-end did not answer")); });
    player.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    return QCoreApplication::exec();
}
