#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace ui {
class ViewController;
}

// The feedback mail to the app's maker: the desktop's mail client, pre-filled; an alert when there is none.
// Main thread.
class EmailPresenter {
public:
    static constexpr const char* supportAddress = "support@plimset.org";

    struct Mail {
        std::string recipient;
        std::string subject;
        std::string body;
    };
    // Hands the mail to the desktop's mail client; false when it could not be started.
    using MailLauncher = std::function<bool(const Mail& mail)>;

    // The desktop's client (`xdg-email`, started without a shell) and the desktop's answer to "can send mail"
    // unless others are given (tests).
    explicit EmailPresenter(MailLauncher launcher = {}, std::function<bool()> canSendMail = {});

    static EmailPresenter& shared();

    // Whether a mail client can be handed a mail: an application of the desktop handles mailto links.
    bool canSendMail() const;

    // The app's display name followed by " Feedback".
    static std::string feedbackSubject();
    // Two empty lines, the app version, the system and the detection method.
    static std::string feedbackBody();

    // Hands the feedback mail to the mail client; when it cannot be started, the unavailable alert instead.
    void presentMailComposer(ui::ViewController& from);
    // "Sorry, this device does not support sending mail." with "Ok" and "Open Mail" (a mailto link).
    void presentMailUnavailableAlert(ui::ViewController& from);
    // Opens the mailto link of the feedback mail with the desktop; when no mail program takes it, or the link
    // could not be handed over, an alert over `from` says so.
    void openMailApp(ui::ViewController& from);
    // "mailto:" + address + "?subject=" + subject + "&body=" + body, each part percent-encoded except for
    // letters, digits and -._~!$&'()*+,;=:[] (so "&" and "=" of the texts stay as they are).
    static QString mailtoLink();
    // The same link for any address, subject and body.
    static QString mailtoLink(const std::string& address, const std::string& subject, const std::string& body);

private:
    MailLauncher launcher_;
    std::function<bool()> canSendMail_;
};
