#pragma once

#include <QString>
#include <string>
#include <vector>

namespace shell {

// A wall-clock time as a script writes it (YYYY-MM-DDTHH:MM[:SS]), in the time zone of `TZ`.
struct ScriptDateTime {
    int year = 2001;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const ScriptDateTime&) const = default;
};

// One line of a script.
struct ScriptCommand {
    enum class Kind {
        tap,
        wait,
        proximity,
        face,
        set,
        screenshot,
        expect,
        print,
        dump,
        clock,
        insert,
        tab,
        select,
        show,
        type,
        alert,
        back,
        expectScreen,
        share,
        watch,
        workout,
        open,
        activity,
        quickAction,
        deliveries,
        registered  // a command added through `ScriptCommands` that has no kind of its own
    };

    Kind kind = Kind::dump;
    std::string word;  // the command's word, as the script writes it
    int line = 0;
    QString name;        // tap, expect, print, type: the control; set: the preference key
    QString text;        // expect: the control's text; set: the value; screenshot, share: the path; type: the
                         // text typed; tab, select, show, alert, expect-screen: the title, text or
                         // identifier; open: the link
    double seconds = 0;  // wait
    bool near = false;   // proximity
    std::vector<double> distances;  // face: eye distances in centimetres
    ScriptDateTime dateTime;        // clock, insert, workout
    long long count = 0;            // insert: the push-ups
    int sets = 1;                   // insert: the sets they are spread over
    int width = 0;                  // window-size
    int height = 0;                 // window-size
    // watch: "activated" (name) or "received" with the kind's raw value (text) and how many (count); seconds is
    // the real time it may take.
};

}  // namespace shell
