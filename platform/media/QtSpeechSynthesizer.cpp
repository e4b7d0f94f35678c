/*
 * Drives QTextToSpeech from the application thread. The public calls queue blocks onto that
 * thread. The shared Engine creates the engine on first use, keeps a FIFO of waiting utterances,
 * and speaks the next one each time the engine returns to Ready. `busy` counts utterances from
 * speak until they finish, are dropped or are stopped. Apart from `busy`, only the voice list,
 * which has its own mutex, is read off the application thread. On an error the queue is emptied
 * and the message is logged once per distinct text.
 */
#include "QtSpeechSynthesizer.h"

#include <QLoggingCategory>
#include <QTextToSpeech>
#include <QVoice>
#include <deque>
#include <mutex>

#include "AppThread.h"

Q_LOGGING_CATEGORY(lcSpeech, "plimset.media.speech")

namespace media {

struct QtSpeechSynthesizer::Engine {
    QTextToSpeech* tts = nullptr;
    QVoice defaultVoice;
    // Each voice is paired with its engine object, so an identifier can be turned back into the
    // QVoice to set.
    std::vector<std::pair<Voice, QVoice>> installed;
    std::deque<Utterance> waiting;
    std::string lastError;
    std::atomic<int> busy{0};  // utterances handed over and not yet finished or dropped

    mutable std::mutex voicesMutex;
    std::vector<Voice> knownVoices;

    ~Engine() {
        if (tts != nullptr) {
            tts->stop();
            tts->deleteLater();
        }
    }

    // Listing the voices means switching the engine through every locale. The initial locale and
    // voice are restored afterwards so speech starts with the engine's default. flite is preferred
    // when installed; otherwise the first listed engine is used.
    bool create() {
        if (tts != nullptr) {
            return true;
        }
        const QStringList engines = QTextToSpeech::availableEngines();
        if (engines.isEmpty()) {
            report("no speech engine installed");
            return false;
        }
        tts = new QTextToSpeech(engines.contains(QStringLiteral("flite")) ? QStringLiteral("flite") : engines.first());
        defaultVoice = tts->voice();
        const QLocale initial = tts->locale();
        std::vector<Voice> all;
        for (const QLocale& locale : tts->availableLocales()) {
            tts->setLocale(locale);
            for (const QVoice& v : tts->availableVoices()) {
                Voice voice{(locale.name() + QLatin1Char('/') + v.name()).toStdString(), v.name().toStdString(),
                            locale.bcp47Name().toStdString()};
                all.push_back(voice);
                installed.emplace_back(std::move(voice), v);
            }
        }
        tts->setLocale(initial);
        tts->setVoice(defaultVoice);
        {
            std::lock_guard lock(voicesMutex);
            knownVoices = std::move(all);
        }
        // Each return to Ready counts one utterance as done and starts the next waiting one. An
        // Error state drops everything that is queued.
        QObject::connect(tts, &QTextToSpeech::stateChanged, tts, [this](QTextToSpeech::State state) {
            if (state == QTextToSpeech::Ready) {
                finishOne();
                sayNext();
            } else if (state == QTextToSpeech::Error) {
                report(tts->errorString().toStdString());
                dropAll();
            }
        });
        return true;
    }

    // Only a message that differs from the previous one is logged, so a repeated failure is logged
    // once.
    void report(const std::string& error) {
        if (error != lastError) {
            qCInfo(lcSpeech) << "speech is silent:" << QString::fromStdString(error);
            lastError = error;
        }
    }

    void finishOne() {
        // The count never goes below zero, which matters for a Ready that arrives after stop or
        // dropAll has already set it to 0.
        if (busy.load() > 0) {
            busy.fetch_sub(1);
        }
    }
    void dropAll() {
        waiting.clear();
        busy.store(0);
    }

    void enqueue(Utterance utterance) {
        // When create fails, tts stays null, and create has already reported that no engine is
        // installed.
        if (!create() || tts->state() == QTextToSpeech::Error) {
            if (tts != nullptr) {
                report(tts->errorString().toStdString());
            }
            dropAll();
            return;
        }
        waiting.push_back(std::move(utterance));
        // While the engine is speaking, the utterance just waits; the next Ready will start it.
        if (tts->state() != QTextToSpeech::Speaking) {
            sayNext();
        }
    }

    void sayNext() {
        if (waiting.empty() || tts == nullptr) {
            return;
        }
        Utterance u = std::move(waiting.front());
        waiting.pop_front();
        QVoice voice = defaultVoice;
        if (u.voiceIdentifier) {
            // There is no early exit, so with duplicate identifiers the last match wins. An
            // unknown identifier keeps the default voice.
            for (const auto& [known, qvoice] : installed) {
                if (known.identifier == *u.voiceIdentifier) {
                    voice = qvoice;
                }
            }
        }
        tts->setVoice(voice);
        // The app's 0..1 rate is mapped onto the engine's -1..1; for example, 0.75 becomes 0.5.
        tts->setRate(engineRate(u.rate));
        tts->setVolume(std::clamp(static_cast<double>(u.volume), 0.0, 1.0));
        tts->say(QString::fromStdString(u.text));
        // An error right after say drops the queue and zeroes busy, so isSpeaking does not stay
        // true.
        if (tts->state() == QTextToSpeech::Error) {
            report(tts->errorString().toStdString());
            dropAll();
        }
    }

    void halt() {
        // The queue is emptied before stopping, so a Ready caused by the stop finds nothing left
        // to speak.
        dropAll();
        if (tts != nullptr) {
            tts->stop();
        }
    }
};

QtSpeechSynthesizer::QtSpeechSynthesizer() : engine_(std::make_shared<Engine>()) {}

QtSpeechSynthesizer::~QtSpeechSynthesizer() {
    // The Engine is released on the application thread because its destructor touches the
    // QTextToSpeech object.
    detail::onAppThread([engine = std::move(engine_)]() mutable { engine.reset(); });
}

void QtSpeechSynthesizer::speak(Utterance utterance) {
    // The utterance is counted before it is queued, so isSpeaking is true at once, before the
    // block runs on the application thread.
    engine_->busy.fetch_add(1);
    const bool queued =
        detail::onAppThread([engine = engine_, u = std::move(utterance)]() mutable { engine->enqueue(std::move(u)); });
    if (!queued) {
        // With no application object the block is dropped and could never finish, so the count is
        // cleared.
        engine_->busy.store(0);
        qCInfo(lcSpeech) << "no application object: speech is silent";
    }
}

void QtSpeechSynthesizer::stop() {
    // The count is zeroed here so isSpeaking turns false immediately; the queue itself is cleared
    // later on the application thread.
    engine_->busy.store(0);
    detail::onAppThread([engine = engine_] { engine->halt(); });
}

bool QtSpeechSynthesizer::isSpeaking() const { return engine_->busy.load() > 0; }

std::vector<Voice> QtSpeechSynthesizer::voices() const {
    // The engine may only be created on the application thread. On other threads the list stays
    // empty until something has created it.
    if (detail::isAppThread()) {
        engine_->create();
    }
    std::lock_guard lock(engine_->voicesMutex);
    return engine_->knownVoices;
}

}  // namespace media
