#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

#include "media/SpeechSynthesizer.h"
#include "ui/ViewController.h"
#include "workout/TextToSpeech.h"

class QListWidget;
class Preferences;

namespace workout {

// The voice of the spoken count: row 0 the system's default voice, then every installed voice, in the
// engine's order. The choice goes to the preference `voiceIdentifier` (empty text: the default); choosing a
// row says "1" in the chosen voice at once. The voice list is taken when the screen is made.
class VoicesTableViewController : public ui::ViewController {
public:
    static constexpr const char* kCellIdentifier = "VoiceCell";

    VoicesTableViewController(Preferences& preferences, std::shared_ptr<media::SpeechSynthesizer> synthesizer);
    ~VoicesTableViewController() override;

    const std::vector<media::Voice>& voices() const { return voices_; }

    // What a row shows.
    struct Cell {
        QString title;
        QString detail;  // empty: none
        bool checkmark = false;
    };
    int numberOfRows() const { return static_cast<int>(voices_.size()) + 1; }
    Cell cellForRow(int row) const;
    void didSelectRow(int row);

    // The name of a BCP 47 language code in the user's language ("English (United States)"); empty when the
    // locale has none.
    static QString languageName(const std::string& code);

protected:
    void loadView() override;

private:
    void reloadData();

    Preferences& preferences_;
    const std::vector<media::Voice> voices_;
    TextToSpeech textToSpeech_;
    QListWidget* table_ = nullptr;
};

}  // namespace workout
