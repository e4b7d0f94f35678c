#pragma once

#include <QString>

namespace music {
class DesktopUrls;
}
namespace ui {
class ViewController;
}

namespace shell {

// Links the app hands to the desktop (the review page, the translation page, the feedback mail, the data folder), and
// what a person is told when one cannot be opened here. Main thread.
//
// The kind of program a link needs, by its scheme: "mail program" (mailto), "web browser" (http, https),
// "software centre" (appstream), "file manager" (file), else "program for “scheme:” links".
QString programForLink(const QString& link);
// A link as a person reads it: a file link by its path, a mail link by its recipients ("a new mail to ..."),
// any other with its percent-encoding decoded.
QString readableLink(const QString& link);
// The alert's message when `link` did not open: no program of the desktop takes its scheme (`handled` false),
// or the desktop's link opener (xdg-open, else gio) could not be started. The link is named by `readableLink`.
QString linkFailureMessage(const QString& link, bool handled);
// Presents over `from` an alert titled `title` with `linkFailureMessage` and "Ok".
void presentLinkFailure(ui::ViewController& from, const QString& title, const QString& link, bool handled);
// Opens `link` with the desktop's programs; when none takes its scheme, or none could be started, presents the
// failure alert titled `title` over `from` instead. True when the link was handed over.
bool openOrExplain(ui::ViewController& from, const QString& title, const QString& link, music::DesktopUrls& urls);
// The same with the desktop's own programs.
bool openOrExplain(ui::ViewController& from, const QString& title, const QString& link);
// The same over the screen in front of the app's window, with the desktop's own programs.
bool openOrExplain(const QString& title, const QString& link);
// Says over the screen in front that a link handed to the app (by the desktop or a later start) was not opened.
void presentLinkNotHandled(const QString& link);
// Says over the screen in front that a request handed to the app (an activity of the assistant or of a later
// start, named by its type) was not carried out.
void presentRequestNotHandled(const QString& activityType);

}  // namespace shell
