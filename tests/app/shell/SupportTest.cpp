// Feedback mail, tips and the rating prompt: the mail's texts and link, the desktop's answer to "can send
// mail", the tip products' order, each transaction state through the purchase helper, the tip sheet, and the
// review request with its page, and what a person is told when a link cannot be opened here.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "../session/WorkoutStoreFixture.h"
#include "Pictures.h"
#include "TestEnvironment.h"
#include "core/Bundle.h"
#include "core/NotificationCenter.h"
#include "core/SettingsSuite.h"
#include "dispatch/Clock.h"
#include "model/Preferences.h"
#include "music/DesktopUrls.h"
#include "ports/ReviewPrompt.h"
#include "session/RatingManager.h"
#include "shell/DonoViewController.h"
#include "shell/EmailPresenter.h"
#include "shell/ExternalLinks.h"
#include "shell/IAPHelper.h"
#include "shell/RatingPrompt.h"
#include "shell/RootViewController.h"
#include "ui/AlertController.h"
#include "ui/Application.h"
#include "ui/Label.h"
#include "ui/Resources.h"
#include "ui/SheetCornerRadius.h"
#include "ui/Testing.h"
#include "ui/Window.h"

using plimset::test::ScopedEnvironment;
using plimset::test::TemporaryFolder;
using purchases::PaymentQueue;
using purchases::TransactionState;

namespace {

// URL handlers of a desktop that handles the schemes given, and logs what it is asked to open; `starts` false
// stands for a desktop whose link opener cannot be started.
class FakeDesktopUrls final : public music::DesktopUrls {
public:
    // Answers from the scheme alone: count on the set is 1 when the URL's scheme is listed, so an
    // empty `handled` makes every link unopenable.
    bool canOpen(const std::string& url) const override { return handled.count(music::FreedesktopUrls::scheme(url)); }
    // Every call is logged before the answer, so a test can tell an attempted open whose opener
    // failed (`starts` false) from one never tried.
    bool open(const std::string& url) override {
        opened.push_back(url);
        return starts;
    }
    std::set<std::string> handled;
    std::vector<std::string> opened;
    bool starts = true;
};

// Each test gets a shown window whose root is a bare view controller, so whatever the code under
// test presents lands on root() and can be read back.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<ui::Window>();
        window->setRootViewController(std::make_unique<ui::ViewController>());
        window->makeKeyAndVisible();
    }
    // The window goes first so its controllers queue their deletions, then the flush runs those
    // deferred deletes before the next test builds its own window.
    void TearDown() override {
        window.reset();
        ui::flushDeferredDeletes();
    }
    ui::ViewController& root() { return *window->rootViewController(); }
    // Presentation runs as queued work, so the queue is drained before looking; the result is null
    // when nothing is presented or what is presented is not an alert.
    ui::AlertController* alertInFront() {
        dispatch::drain();
        return dynamic_cast<ui::AlertController*>(root().presentedViewController());
    }
    std::unique_ptr<ui::Window> window;
};

}  // namespace

// ---- Feedback mail

TEST(FeedbackMail, TheBodyNamesVersionSystemAndTheStoredMethod) {
    // Each stored detection method against the name the body reports: the three known names pass
    // through, while an unknown value and no value at all both read as none.
    struct Case {
        std::optional<std::string> stored;
        const char* sensor;
    };
    const Case cases[] = {{"faceDetection", "faceDetection"},
                          {"proximitySensor", "proximitySensor"},
                          {"none", "none"},
                          {"somethingElse", "none"},
                          {std::nullopt, "none"}};
    for (const Case& c : cases) {
        // The nullopt case removes the key from the standard settings rather than storing
        // something, so the body has to cope with a preference never set.
        if (c.stored) {
            Preferences::shared().setString(*c.stored, Preferences::PreferenceType::pushUpDetectionMethod);
        } else {
            core::SettingsSuite::standard().removeValue("pushUpDetectionMethod");
        }
        const std::string body = EmailPresenter::feedbackBody();
        const auto lines = QString::fromStdString(body).split(QLatin1Char('\n'));
        // The body is five newline-separated lines, the first two empty, then version, system and
        // sensor; a wrong count fails here before the checks below index into the list.
        ASSERT_EQ(lines.size(), 5) << body;
        EXPECT_EQ(lines[0], "");
        EXPECT_EQ(lines[1], "");
        // value_or("") matches a bundle without a short version: the line then ends right after
        // the dash and space.
        EXPECT_EQ(lines[2].toStdString(), "App version - " + core::Bundle::main().shortVersion().value_or(""));
        EXPECT_TRUE(lines[3].startsWith("System ")) << body;
        EXPECT_EQ(lines[4].toStdString(), std::string("Sensor ") + c.sensor) << c.stored.value_or("(none)");
    }
    EXPECT_EQ(EmailPresenter::feedbackSubject(), "Plimset Feedback");
}

TEST(FeedbackMail, TheMailtoLinkKeepsAmpersandAndEqualsAndEncodesTheRest) {
    // The stored method feeds the default link's body, so the expected tail below is known.
    Preferences::shared().setString("faceDetection", Preferences::PreferenceType::pushUpDetectionMethod);
    const QString link = EmailPresenter::mailtoLink();
    const std::string version = core::Bundle::main().shortVersion().value_or("");
    // The prefix shows the encoding: @ becomes %40, space %20 and each newline %0A, while the ?
    // and & that separate subject and body stay literal.
    EXPECT_TRUE(
        link.startsWith("mailto:support%40plimset.org?subject=Plimset%20Feedback&body=%0A%0AApp%20version%20-%20" +
                        QString::fromStdString(version) + "%0ASystem%20"))
        << link.toStdString();
    EXPECT_TRUE(link.endsWith("%0ASensor%20faceDetection")) << link.toStdString();
    // The default subject and body hold no & or ?, so one of each means the builder adds only its
    // own separators.
    EXPECT_EQ(link.count(QLatin1Char('&')), 1);
    EXPECT_EQ(link.count(QLatin1Char('?')), 1);
    // Texts holding the kept characters and those that must be encoded, in every part of the link.
    struct Case {
        const char* address;
        const char* subject;
        const char* body;
        const char* link;
    };
    // By the first case, & and = survive even inside subject and body (Q&A=1, x=y&z), while @ in
    // the address still becomes %40. The second encodes / ? # % as %2F %3F %23 %25, and the third
    // keeps (!$'*+,;:[]) untouched and leaves body= with nothing after it.
    const Case cases[] = {
        {"a@b.org", "Q&A=1", "x=y&z w", "mailto:a%40b.org?subject=Q&A=1&body=x=y&z%20w"},
        {"support@plimset.org", "Plimset Feedback", "d@e\nf/g?h#i 100%",
         "mailto:support%40plimset.org?subject=Plimset%20Feedback&body=d%40e%0Af%2Fg%3Fh%23i%20100%25"},
        {"s@p.org", "(!$'*+,;:[])", "", "mailto:s%40p.org?subject=(!$'*+,;:[])&body="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EmailPresenter::mailtoLink(c.address, c.subject, c.body).toStdString(), c.link) << c.body;
    }
}

TEST(FeedbackMail, CanSendMailWhenAnApplicationOfTheDesktopHandlesMailto) {
    // The three XDG variables point into a temporary folder, so handlers installed on the machine
    // running the test cannot answer for it.
    const TemporaryFolder folder("plimset-mailto");
    const ScopedEnvironment data("XDG_DATA_HOME", (folder.path() / "data").string());
    const ScopedEnvironment dirs("XDG_DATA_DIRS", (folder.path() / "system").string());
    const ScopedEnvironment config("XDG_CONFIG_HOME", (folder.path() / "config").string());
    std::filesystem::create_directories(folder.path() / "data" / "applications");
    // Only the user data directory has an applications folder, and it starts empty, so the first
    // answer is false.
    EmailPresenter presenter;
    EXPECT_FALSE(presenter.canSendMail()) << "no handler";
    // The same presenter answers true once a desktop entry declaring the mailto scheme handler
    // exists, so canSendMail looks again on each call rather than deciding at construction.
    std::ofstream(folder.path() / "data" / "applications" / "mailer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Mailer\nExec=mailer %u\nMimeType=x-scheme-handler/mailto;\n";
    EXPECT_TRUE(presenter.canSendMail());
}

class FeedbackMailAlert : public WindowTest {};

TEST_F(FeedbackMailAlert, AClientThatCannotStartGivesTheUnavailableAlertWhoseActionOpensTheLink) {
    int launches = 0;
    // The first callback stands for launching a mail client and reports that it could not start;
    // the second reports that a mail program exists.
    EmailPresenter presenter(
        [&](const EmailPresenter::Mail&) {
            ++launches;
            return false;
        },
        [] { return true; });
    // One launch attempt is made, then the unavailable alert with Ok and Open Mail appears.
    presenter.presentMailComposer(root());
    ui::AlertController* alert = alertInFront();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(alert->alertTitle(), "Sorry, this device does not support sending mail.");
    EXPECT_EQ(alert->actionTitles(), (QStringList{"Ok", "Open Mail"}));

    // An Application with its own external URL opener catches what Open Mail hands to the desktop;
    // returning true means the desktop took the link.
    ui::ApplicationDelegate delegate;
    ui::Application application(delegate);
    std::vector<QString> opened;
    application.setExternalUrlOpener([&](const QUrl& url) {
        // FullyEncoded keeps the percent escapes, so the string compares equal to mailtoLink().
        opened.push_back(url.toString(QUrl::FullyEncoded));
        return true;
    });
    ASSERT_TRUE(alert->tapAction("Open Mail"));
    dispatch::drain();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], EmailPresenter::mailtoLink());
    // A link the desktop took leaves no further alert over the root.
    EXPECT_EQ(alertInFront(), nullptr) << "opened: nothing more to say";
}

// "Open Mail" either hands the link over or says why it could not: no mail program, or nothing to start it.
TEST_F(FeedbackMailAlert, OpenMailThatCannotOpenSaysWhy) {
    // mailProgram is the presenter's answer to whether a mail program exists; starts is what the
    // desktop opener returns.
    struct Case {
        const char* name;
        bool mailProgram;
        bool starts;
        const char* messageStart;
    };
    const Case cases[] = {
        {"no mail program", false, true,
         "No mail program is set up on this computer to open a new mail to support@plimset.org."},
        {"the opener cannot start", true, false,
         "The desktop's link opener (xdg-open or gio) could not be started to open a new mail to "
         "support@plimset.org."},
    };
    // One Application serves both cases; its opener is replaced each time so the counter and the
    // answer belong to that case.
    ui::ApplicationDelegate delegate;
    ui::Application application(delegate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int opened = 0;
        application.setExternalUrlOpener([&](const QUrl&) {
            ++opened;
            return c.starts;
        });
        EmailPresenter presenter([](const EmailPresenter::Mail&) { return false; }, [&] { return c.mailProgram; });
        presenter.presentMailComposer(root());
        ui::AlertController* unavailable = alertInFront();
        ASSERT_NE(unavailable, nullptr);
        ASSERT_TRUE(unavailable->tapAction("Open Mail"));
        dispatch::drain();
        ui::AlertController* said = alertInFront();
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->alertTitle(), "Cannot Open Mail");
        EXPECT_EQ(said->message(), QString::fromUtf8(c.messageStart)) << "whom the mail is for, not the link";
        // With no mail program the opener is never called and the explanation comes without
        // trying; with a program the link is tried once and its failure explained.
        EXPECT_EQ(opened, c.mailProgram ? 1 : 0);
        // Dismissing the explanation and draining leaves the root bare, so the next case's first
        // alert is again the one in front.
        ASSERT_TRUE(said->tapAction("Ok"));
        dispatch::drain();
    }
}

// "Open Mail" on a computer without a mail program, in a window lower than the one the app was made for and in
// the smallest: "Cannot Open Mail" names the recipient, never the encoded link, and its message is drawn on
// wrapped lines inside the alert's card, inside the window.
TEST(FeedbackMailAlertDrawn, CannotOpenMailNamesTheRecipientInsideTheWindow) {
    // The same check in two window sizes, each smaller than the one the layout was made for.
    for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ui::Window window(size);
        window.setRootViewController(std::make_unique<ui::ViewController>());
        window.makeKeyAndVisible();
        EmailPresenter presenter([](const EmailPresenter::Mail&) { return false; }, [] { return false; });
        // openMailApp is the Open Mail path called straight away, without the unavailable alert
        // first; with no mail program it goes to the explanation.
        presenter.openMailApp(*window.rootViewController());
        // Advancing the manual clock lets work scheduled for later run in the drain that follows.
        dispatch::manualClock().advance(1);
        dispatch::drain();
        auto* said = dynamic_cast<ui::AlertController*>(window.rootViewController()->presentedViewController());
        ASSERT_NE(said, nullptr);
        EXPECT_EQ(said->alertTitle(), "Cannot Open Mail");
        EXPECT_TRUE(said->message().contains(QLatin1String(EmailPresenter::supportAddress)));
        EXPECT_FALSE(said->message().contains(QLatin1Char('%'))) << said->message().toStdString();
        EXPECT_FALSE(said->message().contains(QLatin1String("mailto:"))) << said->message().toStdString();
        const QImage picture = ui::renderImage(&window);
        ASSERT_EQ(picture.size(), size);
        // When the screens environment variable names a folder, each rendered picture is kept
        // there for a look by eye; no check depends on it.
        if (const char* dir = std::getenv("PLIMSET_SCREENS")) {
            picture.save(QString::fromStdString(
                (std::filesystem::path(dir) / ("cannot-open-mail-" + std::to_string(size.width()) + ".png")).string()));
        }
        QWidget* card = ui::findControl(said->view(), QStringLiteral("alertCard"));
        auto* message = ui::findControl<QLabel>(said->view(), QStringLiteral("alertMessage"));
        ASSERT_TRUE(card && message);
        // Both rectangles are mapped into window coordinates so containment can be compared across
        // different parents.
        const QRect cardArea(card->mapTo(&window, QPoint(0, 0)), card->size());
        const QRect messageArea(message->mapTo(&window, QPoint(0, 0)), message->size());
        EXPECT_TRUE(window.rect().contains(cardArea));
        EXPECT_TRUE(cardArea.contains(messageArea));
        // A height below heightForWidth would clip the wrapped text; at least two font lines show
        // it did wrap at this width.
        EXPECT_GE(message->height(), message->heightForWidth(message->width()));
        EXPECT_GE(message->height(), 2 * message->fontMetrics().height()) << "wrapped";
        // The rendered pixels, not just the layout, carry the message: more than 40 of them in its
        // area lie close to the light text colour.
        EXPECT_GT(plimset::test::pixelsLike(picture, messageArea, QColor(235, 235, 245), 80), 40) << "drawn";
    }
    // No fixture here, so the deferred deletes of the two windows' controllers are flushed by the
    // test itself.
    ui::flushDeferredDeletes();
}

// ---- Links handed to the desktop

class ExternalLink : public WindowTest {};

TEST_F(ExternalLink, OpensWhenAProgramTakesItElseSaysWhatIsMissing) {
    // handled is the set of schemes the fake desktop answers for, starts what its opener returns,
    // and said the exact expected message.
    struct Case {
        const char* link;
        std::set<std::string> handled;
        bool starts;
        const char* said;  // nullptr: opened, nothing said
    };
    // The messages follow the scheme: web links name a browser, mailto a mail program and its
    // decoded recipient if any, file a file manager and the decoded path, appstream a software
    // centre, and any other scheme is quoted with its colon. A handled scheme whose opener cannot
    // start gives the opener message instead.
    const Case cases[] = {
        {"https://plimset.org/translate", {"https"}, true, nullptr},
        {"https://plimset.org/translate",
         {"mailto"},
         true,
         "No web browser is set up on this computer to open https://plimset.org/translate."},
        {"http://plimset.org", {}, true, "No web browser is set up on this computer to open http://plimset.org."},
        {"mailto:support@plimset.org",
         {"https"},
         true,
         "No mail program is set up on this computer to open a new mail to support@plimset.org."},
        // A mail link is named by whom it is for; its subject and body are the mail program's.
        {"mailto:support%40plimset.org?subject=Plimset%20Feedback&body=%0A%0AApp%20version",
         {},
         true,
         "No mail program is set up on this computer to open a new mail to support@plimset.org."},
        {"mailto:?subject=Hi", {}, true, "No mail program is set up on this computer to open a new mail."},
        // Any other link reads decoded.
        {"https://plimset.org/%C3%BCber%20uns",
         {},
         true,
         "No web browser is set up on this computer to open https://plimset.org/über uns."},
        {"appstream://org.plimset.app",
         {},
         true,
         "No software centre is set up on this computer to open appstream://org.plimset.app."},
        {"itms-apps://x",
         {},
         true,
         "No program for “itms-apps:” links is set up on this computer to open itms-apps://x."},
        {"https://plimset.org/translate",
         {"https"},
         false,
         "The desktop's link opener (xdg-open or gio) could not be started to open https://plimset.org/translate."},
        // A folder is named by its path.
        {"file:///home/ana/.local/share/plimset%20data",
         {},
         true,
         "No file manager is set up on this computer to open /home/ana/.local/share/plimset data."},
        {"file:///home/ana/plimset",
         {"file"},
         false,
         "The desktop's link opener (xdg-open or gio) could not be started to open /home/ana/plimset."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.starts ? "" : " (cannot start)"));
        // A fresh fake per case keeps each opened log to that case's calls.
        FakeDesktopUrls urls;
        urls.handled = c.handled;
        urls.starts = c.starts;
        // openOrExplain returns true only when the desktop took the link; any explanation is
        // presented over root() with the given title.
        EXPECT_EQ(shell::openOrExplain(root(), "Cannot Open the Page", c.link, urls), c.said == nullptr);
        ui::AlertController* alert = alertInFront();
        if (!c.said) {
            EXPECT_EQ(alert, nullptr);
            // An opened link is handed over exactly as given, percent escapes and all.
            EXPECT_EQ(urls.opened, std::vector<std::string>{c.link});
            continue;
        }
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->alertTitle(), "Cannot Open the Page");
        EXPECT_EQ(alert->message(), QString::fromUtf8(c.said));
        EXPECT_EQ(alert->actionTitles(), QStringList{"Ok"});
        // A handled scheme is tried once even when the opener then fails, and an unhandled one is
        // never passed to open, so the count is 1 or 0 by the set alone; for the https link with
        // only mailto handled it is 0.
        EXPECT_EQ(urls.opened.size(), c.handled.count(music::FreedesktopUrls::scheme(c.link)));
        // Dismissing before the next case keeps alertInFront() pointing at that case's alert.
        ASSERT_TRUE(alert->tapAction("Ok"));
        dispatch::drain();
    }
}

// ---- Tips

TEST(TipOrder, ByDecimalPriceTipsOnlyEqualPricesInTheStoresOrder) {
    // Every product gets the same currency, so only the parsed decimal price sets the order.
    const auto product = [](const char* identifier, const char* price) {
        purchases::Product p;
        p.productIdentifier = identifier;
        p.price = *purchases::Decimal::parse(price);
        p.currencyCode = "EUR";
        return p;
    };
    struct Case {
        std::vector<purchases::Product> store;
        std::vector<DonoType> expected;
    };
    using D = DonoType;
    // 4.99, 0.99 and 1.99 sort to T1, T2, T3. 10 sorts after 9.99, which a text comparison would
    // reverse, and the unknown identifier is left out though cheapest. 2.50 and 2.5 are the same
    // decimal, so T3 and T1 keep the store's order after T2 at 1. No products give no tips.
    const Case cases[] = {
        {{product("plimSetPatronT3", "4.99"), product("plimSetPatronT1", "0.99"), product("plimSetPatronT2", "1.99")},
         {D::plimSetPatronT1, D::plimSetPatronT2, D::plimSetPatronT3}},
        {{product("plimSetPatronT2", "10"), product("plimSetPatronT1", "9.99"), product("unknownTip", "0.10")},
         {D::plimSetPatronT1, D::plimSetPatronT2}},
        {{product("plimSetPatronT3", "2.50"), product("plimSetPatronT1", "2.5"), product("plimSetPatronT2", "1")},
         {D::plimSetPatronT2, D::plimSetPatronT3, D::plimSetPatronT1}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<DonoType> order;
        // sortedDonos yields Dono values; only their types are compared.
        for (const Dono& dono : sortedDonos(c.store)) order.push_back(dono.type);
        EXPECT_EQ(order, c.expected);
    }
}

namespace {

class TipsTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Stored purchase flags from earlier tests are removed for every tip identifier, so each
        // test starts with nothing bought.
        for (const auto& id : donoProductIdentifiers()) core::SettingsSuite::standard().removeValue(id);
        freshQueue();
        // Both purchase notifications are recorded as name plus productId, with the posting object
        // kept alongside.
        for (const char* name : {IAPHelper::purchaseNotification, IAPHelper::purchaseFailedNotification}) {
            tokens.push_back(center().addObserver(name, nullptr, nullptr, [this](const core::Notification& n) {
                posted.push_back(n.name + " " + n.userInfo.value("productId", std::string()));
                objects.push_back(n.object);
            }));
        }
    }
    // A new payment queue whose confirmation answers `nextAnswer`, or keeps the answer in `held`.
    void freshQueue() {
        // A new queue drops any open transactions. The confirmation logs each product asked about,
        // then either answers at once with nextAnswer or, with holdAnswer set, keeps the callback
        // for the test to call later.
        queue = PaymentQueue::make();
        queue->setConfirmation(
            [this](const purchases::Product& product, std::function<void(PaymentQueue::Answer)> answer) {
                asked.push_back(product.productIdentifier);
                if (holdAnswer) {
                    held = answer;
                } else {
                    answer(nextAnswer);
                }
            });
    }
    void TearDown() override {
        // Observer tokens are released before the window, so no recording lambda outlives this
        // fixture.
        tokens.clear();
        WindowTest::TearDown();
    }
    static core::NotificationCenter& center() { return core::NotificationCenter::defaultCenter(); }
    // The catalogue path defaults to the shipped file; a test passes a path that does not exist to
    // reach the error alert.
    IAPHelper::Services services(std::filesystem::path catalogue = purchases::Catalogue::defaultFile()) {
        return {*queue, core::SettingsSuite::standard(), center(), std::move(catalogue)};
    }
    static purchases::Product tip(const char* identifier) {
        purchases::Product p;
        p.productIdentifier = identifier;
        p.price = *purchases::Decimal::parse("1.99");
        p.currencyCode = "EUR";
        return p;
    }

    std::shared_ptr<PaymentQueue> queue;
    PaymentQueue::Answer nextAnswer = PaymentQueue::Answer::buy;
    bool holdAnswer = false;
    std::function<void(PaymentQueue::Answer)> held;
    std::vector<std::string> asked;  // the products whose payment the queue was asked to confirm
    std::vector<std::unique_ptr<core::ObserverToken>> tokens;
    // Each entry is the notification name, a space and the productId, which is empty when userInfo
    // lacks one.
    std::vector<std::string> posted;
    // The object each notification was posted with, in the same order as posted.
    std::vector<const void*> objects;
};

}  // namespace

TEST_F(TipsTest, EachTransactionStateEndsAsTheHelperSays) {
    // posted is what the observers should record; flag is both the stored bool and whether the
    // helper's set holds the product; open counts the transactions left in the queue afterwards.
    struct Case {
        const char* name;
        PaymentQueue::Answer answer;
        bool restore;  // bought, then restored
        std::vector<std::string> posted;
        bool flag;
        std::size_t open;
    };
    using A = PaymentQueue::Answer;
    const std::string bought = "IAPHelperPurchaseNotification plimSetPatronT2";
    // Bought stores the flag and announces it; cancelled announces a failure and stores nothing;
    // asked to wait announces nothing and leaves one transaction open; a restore after a purchase
    // announces the purchase again and keeps the flag.
    const Case cases[] = {
        {"bought", A::buy, false, {bought}, true, 0},
        {"cancelled", A::cancel, false, {"IAPHelperPurchaseFailedNotification plimSetPatronT2"}, false, 0},
        {"asked to wait", A::askLater, false, {}, false, 1},
        {"bought and restored", A::buy, true, {bought, bought}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own queue and a cleared flag, so no transaction or stored purchase
        // carries over from the case before.
        freshQueue();
        core::SettingsSuite::standard().removeValue("plimSetPatronT2");
        posted.clear();
        objects.clear();
        const auto helper = IAPHelper::make(donoProductIdentifiers(), services());
        nextAnswer = c.answer;
        helper->buyProduct(tip("plimSetPatronT2"));
        dispatch::drain();
        // The restore runs only after the purchase has been drained, so a completed transaction
        // exists to restore.
        if (c.restore) queue->restoreCompletedTransactions();
        dispatch::drain();
        EXPECT_EQ(posted, c.posted);
        EXPECT_EQ(core::SettingsSuite::standard().boolValue("plimSetPatronT2"), c.flag);
        EXPECT_EQ(helper->purchasedProductIdentifiers().count("plimSetPatronT2"), c.flag ? 1u : 0u);
        EXPECT_EQ(queue->transactions().size(), c.open);
        // Only the cancelled case is checked for its object, and that object is the helper itself.
        if (c.answer == A::cancel) {
            ASSERT_EQ(objects.size(), 1u);
            EXPECT_EQ(objects[0], helper.get()) << "the failure names the helper that handled it";
        }
    }
    // The loop's last case left the T2 flag stored, so a helper for T1 and T2 starts owning only
    // T2, read from settings without any transaction.
    EXPECT_EQ(IAPHelper::make({"plimSetPatronT1", "plimSetPatronT2"}, services())->purchasedProductIdentifiers(),
              std::set<std::string>{"plimSetPatronT2"})
        << "a new helper starts with the stored flags";

    posted.clear();
    const auto helper = IAPHelper::make(donoProductIdentifiers(), services());
    // A restored transaction with no original purchase, handed straight to the helper's queue
    // callback.
    purchases::Transaction orphan;
    orphan.transactionIdentifier = "restored-without-original";
    orphan.payment.productIdentifier = "plimSetPatronT1";
    orphan.state = TransactionState::restored;
    helper->paymentQueueUpdatedTransactions(*queue, {orphan});
    EXPECT_TRUE(posted.empty()) << "a restore without its original is left alone";
}

TEST_F(TipsTest, AReleasedHelperIsNeverCalledAndTwoLiveHelpersThankOnce) {
    // A RootViewController as root gives the thanks alert somewhere to appear.
    window->setRootViewController(std::make_unique<RootViewController>());
    dispatch::drain();
    auto first = IAPHelper::make(donoProductIdentifiers(), services());
    // The weak pointer shows the first helper is gone before any purchase, so the purchase that
    // follows checks that the queue no longer reaches it.
    std::weak_ptr<IAPHelper> released = first;
    first.reset();
    ASSERT_TRUE(released.expired());
    // Two live helpers share the same queue, yet one purchase posts one notification and brings
    // one thanks.
    const auto second = IAPHelper::make(donoProductIdentifiers(), services());
    const auto third = IAPHelper::make(donoProductIdentifiers(), services());
    second->buyProduct(tip("plimSetPatronT3"));
    dispatch::drain();
    EXPECT_EQ(posted, std::vector<std::string>{"IAPHelperPurchaseNotification plimSetPatronT3"});
    auto* thanks = dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    ASSERT_NE(thanks, nullptr);
    EXPECT_EQ(thanks->alertTitle(), "Thank You!");
    EXPECT_TRUE(thanks->message().endsWith("\n\n- The Plimset team")) << "signed by the app's makers";
    EXPECT_EQ(thanks->actionTitles(), QStringList{"You're the Best"});
    // No transaction is left open once the purchase is thanked.
    EXPECT_TRUE(queue->transactions().empty());
}

TEST_F(TipsTest, TheSheetListsTheTipsCheapestFirstAndGivesItsButtonsBackAfterACancel) {
    // The confirmation is held so the purchase stays running while the sheet's state is checked.
    holdAnswer = true;
    auto sheet = std::make_unique<DonoViewController>(IAPHelper::make(donoProductIdentifiers(), services()));
    DonoViewController* screen = sheet.get();
    root().present(std::move(sheet), false);
    dispatch::drain();
    // Three buttons in price order, each titled with a symbol and the formatted euro price.
    const auto buttons = screen->productButtons();
    ASSERT_EQ(buttons.size(), 3u);
    QStringList titles;
    for (QPushButton* b : buttons) titles << b->text();
    EXPECT_EQ(titles, (QStringList{QString::fromUtf8("\U0001F4AA €0.99"), QString::fromUtf8("\U0001F3C6 €1.99"),
                                   QString::fromUtf8("\u2764\uFE0F €4.99")}));

    // The middle button, T2 at 1.99.
    buttons[1]->click();
    dispatch::drain();
    // While purchasing, the clicked tip is disabled with its title cleared, and every tip ignores
    // the mouse.
    EXPECT_TRUE(screen->isPurchasing());
    EXPECT_FALSE(buttons[1]->isEnabled());
    EXPECT_EQ(buttons[1]->text(), "");
    for (QPushButton* b : buttons) EXPECT_TRUE(b->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(held);
    // Answering cancel ends the purchase: each tip is enabled again and takes the mouse, the
    // clicked one gets its title back, and a failure is posted for T2.
    held(PaymentQueue::Answer::cancel);
    dispatch::drain();
    EXPECT_FALSE(screen->isPurchasing());
    for (QPushButton* b : buttons) {
        EXPECT_TRUE(b->isEnabled());
        EXPECT_FALSE(b->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
    EXPECT_EQ(buttons[1]->text(), titles[1]);
    EXPECT_EQ(posted, std::vector<std::string>{"IAPHelperPurchaseFailedNotification plimSetPatronT2"});
}

// By the keyboard, as by the mouse, one purchase at a time: once Space has bought a tip, Tab passes the tips by and
// goes round what still acts (Cancel); a tip given the focus all the same takes neither Return nor Space, and a
// click reaches none. When the purchase ends (cancelled) the tips take the keyboard again.
TEST_F(TipsTest, OnePurchaseAtATimeByKeyboard) {
    holdAnswer = true;
    auto sheet = std::make_unique<DonoViewController>(IAPHelper::make(donoProductIdentifiers(), services()));
    DonoViewController* screen = sheet.get();
    root().present(std::move(sheet), false);
    dispatch::manualClock().advance(1);
    dispatch::drain();
    const auto buttons = screen->productButtons();
    ASSERT_EQ(buttons.size(), 3u);
    // The window is made active so focus changes and key events reach its widgets.
    QApplication::setActiveWindow(window.get());
    window->setFocus(Qt::OtherFocusReason);
    // Press and release go to the focused widget, or to the window when none has focus. Space
    // carries its text, and each key is followed by a drain so queued reactions run.
    const auto key = [&](int code) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
            QKeyEvent event(type, code, Qt::NoModifier, code == Qt::Key_Space ? QStringLiteral(" ") : QString());
            QApplication::sendEvent(target, &event);
        }
        dispatch::drain();
    };
    const auto isTip = [&](QWidget* widget) {
        return std::find(buttons.begin(), buttons.end(), widget) != buttons.end();
    };
    // At most ten Tabs are tried to reach the first tip, so a focus chain that never reaches it
    // fails at the assertion instead of looping.
    for (int i = 0; i < 10 && QApplication::focusWidget() != buttons[0]; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), buttons[0]) << "Tab reaches the first tip";
    // Space on the first tip starts its purchase, which the held confirmation keeps open.
    key(Qt::Key_Space);
    ASSERT_EQ(asked, std::vector<std::string>{"plimSetPatronT1"});
    ASSERT_TRUE(screen->isPurchasing());

    std::vector<std::string> reached;
    // Six Tabs while purchasing: none lands on a tip, and Cancel is among the widgets reached.
    for (int i = 0; i < 6; ++i) {
        key(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        reached.push_back(focus ? focus->objectName().toStdString() : "-");
        EXPECT_FALSE(isTip(focus)) << "Tab reached " << reached.back() << " while a purchase runs";
    }
    EXPECT_NE(std::find(reached.begin(), reached.end(), "donoCancelButton"), reached.end()) << "Cancel still acts";
    // Even with the focus forced onto a tip, Return, Enter, Space and a programmatic click start
    // nothing. The widget under its centre is not the tip, since the tip passes mouse events
    // through.
    for (QPushButton* tip : buttons) {
        SCOPED_TRACE(tip->objectName().toStdString());
        tip->setFocus(Qt::OtherFocusReason);
        for (const int code : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
            QApplication::sendEvent(tip, &press);
            QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
            QApplication::sendEvent(tip, &release);
            dispatch::drain();
        }
        tip->click();
        dispatch::drain();
        const QPoint middle = tip->mapTo(window.get(), tip->rect().center());
        EXPECT_NE(window->childAt(middle), tip) << "a click does not reach it";
    }
    // Still one confirmation asked and one transaction open.
    EXPECT_EQ(asked, std::vector<std::string>{"plimSetPatronT1"}) << "no second purchase";
    EXPECT_EQ(queue->transactions().size(), 1u);

    ASSERT_TRUE(held);
    // Cancelling the held purchase frees the tips.
    held(PaymentQueue::Answer::cancel);
    dispatch::drain();
    ASSERT_FALSE(screen->isPurchasing());
    window->setFocus(Qt::OtherFocusReason);
    // The focus starts from the window again and Tab reaches the third tip, whose Return now buys
    // T3.
    for (int i = 0; i < 10 && QApplication::focusWidget() != buttons[2]; ++i) key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), buttons[2]) << "the tips take the keyboard again";
    key(Qt::Key_Return);
    EXPECT_EQ(asked, (std::vector<std::string>{"plimSetPatronT1", "plimSetPatronT3"}));
}

// By the keyboard, the app's confirmation of a tip gives the focus back to the tip that asked for it, not to
// Cancel (where the focus went while the tips take no keys): once Escape cancels it, and once Return sends it and
// Return closes the thanks.
TEST_F(TipsTest, TheConfirmationGivesTheFocusBackToTheTip) {
    window->setRootViewController(std::make_unique<RootViewController>());
    dispatch::drain();
    // The app's dialog is installed on this queue after SetUp's confirmation; the assertions below
    // read it as an alert presented over the sheet.
    shell::installPurchaseConfirmation(*queue);
    auto sheet = std::make_unique<DonoViewController>(IAPHelper::make(donoProductIdentifiers(), services()));
    DonoViewController* screen = sheet.get();
    root().present(std::move(sheet), false);
    dispatch::manualClock().advance(1);
    dispatch::drain();
    const auto buttons = screen->productButtons();
    ASSERT_EQ(buttons.size(), 3u);
    QApplication::setActiveWindow(window.get());
    const auto key = [&](int code) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
            QKeyEvent event(type, code, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        }
        dispatch::drain();
    };
    const auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName().toStdString() : std::string("-");
    };
    struct Case {
        const char* what;
        std::vector<int> keys;  // on the confirmation, and on what follows it
        std::vector<std::string> posted;
    };
    // Escape cancels and posts a failure; Return sends and posts the purchase, and a second Return
    // closes the thanks.
    const std::vector<Case> cases = {
        {"cancelled by Escape", {Qt::Key_Escape}, {"IAPHelperPurchaseFailedNotification plimSetPatronT2"}},
        {"sent by Return, the thanks closed by Return",
         {Qt::Key_Return, Qt::Key_Return},
         {"IAPHelperPurchaseNotification plimSetPatronT2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        // The middle tip takes the focus as if by Tab, and Return on it starts the purchase that
        // brings the confirmation.
        buttons[1]->setFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        auto* confirm = dynamic_cast<ui::AlertController*>(screen->presentedViewController());
        ASSERT_NE(confirm, nullptr);
        EXPECT_EQ(confirm->alertTitle(), "Confirm Your Tip");
        EXPECT_TRUE(confirm->view()->isAncestorOf(QApplication::focusWidget())) << "the confirmation has the keys";
        for (const int code : c.keys) key(code);
        // Closed alerts are deleted later; the flush clears them before the check that the sheet
        // has nothing presented.
        ui::flushDeferredDeletes();
        ASSERT_EQ(screen->presentedViewController(), nullptr);
        EXPECT_EQ(posted, c.posted);
        ASSERT_FALSE(screen->isPurchasing());
        // The focus returns to the tip that asked, compared by object name.
        EXPECT_EQ(focused(), buttons[1]->objectName().toStdString());
    }
}

// The tip sheet as the Settings screen presents it, in a window lower than the one it was made for and in the
// smallest: read from the drawn pixels, its top corners are rounded at 20 (what lies outside the arc is the dimmed
// screen behind, not the sheet), the title is drawn whole, and "Cancel" lies clear of the tip buttons, inside the
// window, and takes a click that closes the sheet.
TEST_F(TipsTest, TheSheetIsWholeWithRoundedCornersInALowAndInTheSmallestWindow) {
    // A backdrop colour far from the sheet's, so each sampled pixel can be told as dimmed backdrop
    // or sheet.
    const QColor behindColour(200, 120, 40);
    const QColor sheetColour(16, 20, 29);
    for (const QSize size : {QSize(390, 728), QSize(330, 600)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        ui::Window low(size);
        auto backdrop = std::make_unique<ui::ViewController>();
        backdrop->view()->setAutoFillBackground(true);
        QPalette palette = backdrop->view()->palette();
        palette.setColor(QPalette::Window, behindColour);
        backdrop->view()->setPalette(palette);
        low.setRootViewController(std::move(backdrop));
        low.makeKeyAndVisible();
        auto sheet = std::make_unique<DonoViewController>(IAPHelper::make(donoProductIdentifiers(), services()));
        DonoViewController* screen = sheet.get();
        ui::setPreferredCornerRadius(*screen, 20.0);
        low.rootViewController()->present(std::move(sheet), false);
        dispatch::manualClock().advance(1);
        dispatch::drain();
        ASSERT_EQ(screen->productButtons().size(), 3u);
        const QImage picture = ui::renderImage(&low);
        ASSERT_EQ(picture.size(), size) << "drawn at the window's own scale";
        if (const char* dir = std::getenv("PLIMSET_SCREENS")) {
            picture.save(
                QString::fromStdString((std::filesystem::path(dir) / ("tip-sheet-" + std::to_string(size.width()) +
                                                                      "x" + std::to_string(size.height()) + ".png"))
                                           .string()));
        }
        const QRect sheetArea(screen->view()->mapTo(&low, QPoint(0, 0)), screen->view()->size());
        ASSERT_TRUE(low.rect().contains(sheetArea)) << "the sheet lies in the window";
        // The backdrop is dimmed by scaling each channel by 155/255 in integer arithmetic: 200,
        // 120 and 40 give 121, 72 and 24.
        const QColor dimmed(behindColour.red() * 155 / 255, behindColour.green() * 155 / 255,
                            behindColour.blue() * 155 / 255);
        // Five pixels above the sheet, within 3 of that colour, is the dimmed backdrop.
        EXPECT_TRUE(plimset::test::looksLike(picture.pixelColor(sheetArea.left() + 10, sheetArea.top() - 5), dimmed, 3))
            << "above the sheet: the screen behind, dimmed";
        // Outside the arc of radius 20 at each top corner; inside it, a little further in, the sheet.
        const int right = sheetArea.right();
        // Points 1 and 3 pixels in from each top corner lie outside a radius-20 arc: from the
        // arc's centre, 20 in, (3,3) is about 24 away. The inside points (8,12) and (20,2) are
        // about 14 and 18 away, so they show the sheet.
        for (const QPoint corner :
             {QPoint(sheetArea.left() + 1, sheetArea.top() + 1), QPoint(right - 1, sheetArea.top() + 1),
              QPoint(sheetArea.left() + 3, sheetArea.top() + 3), QPoint(right - 3, sheetArea.top() + 3)}) {
            const QColor seen = picture.pixelColor(corner);
            EXPECT_TRUE(plimset::test::looksLike(seen, dimmed, 3))
                << corner.x() << "," << corner.y() << " shows " << seen.name().toStdString();
        }
        for (const QPoint inside :
             {QPoint(sheetArea.left() + 8, sheetArea.top() + 12), QPoint(right - 8, sheetArea.top() + 12),
              QPoint(sheetArea.left() + 20, sheetArea.top() + 2)}) {
            EXPECT_TRUE(plimset::test::looksLike(picture.pixelColor(inside), sheetColour, 3))
                << inside.x() << "," << inside.y() << " shows " << picture.pixelColor(inside).name().toStdString();
        }

        auto* title = ui::findControl<ui::Label>(screen->view(), QStringLiteral("donoTitleLabel"));
        ASSERT_NE(title, nullptr);
        const QRect titleArea(title->mapTo(&low, QPoint(0, 0)), title->size());
        EXPECT_TRUE(sheetArea.contains(titleArea));
        QFont fitted = title->font();
        // The label draws at its fitted pixel size; measuring the text at that size against the
        // content width shows none of it is cut off.
        fitted.setPixelSize(title->fittedPixelSize());
        EXPECT_LE(QFontMetrics(fitted).horizontalAdvance(title->text()), title->contentsRect().width())
            << "the title is drawn whole";
        EXPECT_GT(plimset::test::pixelsLike(picture, &low, title, Qt::white, 60), 40) << "and drawn";
        // The grabber has room above the title's letters: the highest row of them lies well below it.
        QWidget* grabber = ui::findControl(&low, QStringLiteral("sheetGrabber"));
        ASSERT_NE(grabber, nullptr);
        const int grabberBottom = grabber->mapTo(&low, QPoint(0, grabber->height() - 1)).y();
        // Scanning down from the title's top for the first row with any near-white pixel finds
        // where the letters begin; -1 stays if none is found.
        int letters = -1;
        for (int y = titleArea.top(); y <= titleArea.bottom() && letters < 0; ++y) {
            if (plimset::test::pixelsLike(picture, QRect(titleArea.left(), y, titleArea.width(), 1), Qt::white, 60) > 0)
                letters = y;
        }
        // At least 8 rows lie between the grabber's last row and the first row of letters.
        EXPECT_GE(letters - grabberBottom, 8)
            << "the title's letters start at " << letters << ", the grabber ends at " << grabberBottom;

        auto* cancel = ui::findControl<QPushButton>(screen->view(), QStringLiteral("donoCancelButton"));
        ASSERT_NE(cancel, nullptr);
        const QRect cancelArea(cancel->mapTo(&low, QPoint(0, 0)), cancel->size());
        EXPECT_TRUE(sheetArea.contains(cancelArea)) << "Cancel lies in the sheet";
        // No tip button overlaps Cancel.
        for (QPushButton* tip : screen->productButtons()) {
            const QRect tipArea(tip->mapTo(&low, QPoint(0, 0)), tip->size());
            EXPECT_FALSE(tipArea.intersects(cancelArea)) << tip->text().toStdString() << " covers Cancel";
        }
        EXPECT_GT(plimset::test::pixelsLike(picture, &low, cancel, QColor(0x8e, 0x8e, 0x93), 30), 20)
            << "its title is drawn";
        const QPoint middle = cancelArea.center();
        // childAt must return Cancel itself, so nothing drawn over it can take the click.
        QWidget* hit = low.childAt(middle);
        ASSERT_EQ(hit, cancel) << "a click in the middle of Cancel reaches it";
        // Press and release at the middle, in Cancel's own coordinates, are sent directly to it
        // like a left click.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(cancel->mapFrom(&low, middle)),
                          QPointF(low.mapToGlobal(middle)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(cancel->mapFrom(&low, middle)),
                            QPointF(low.mapToGlobal(middle)), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(hit, &press);
        QApplication::sendEvent(hit, &release);
        // The clock step lets the dismissal finish in the drain.
        dispatch::manualClock().advance(1);
        dispatch::drain();
        EXPECT_EQ(low.rootViewController()->presentedViewController(), nullptr) << "Cancel closed the sheet";
        ui::flushDeferredDeletes();
    }
}

// The tips' titles are drawn in the dark grey (85, 85, 85) of the app's other titles on light buttons. Read from
// the pixels: the price's strokes have that colour at their core, and none has the grey drawn before.
TEST_F(TipsTest, TheTipsTitlesAreDrawnInTheDarkGrey) {
    auto sheet = std::make_unique<DonoViewController>(IAPHelper::make(donoProductIdentifiers(), services()));
    DonoViewController* screen = sheet.get();
    root().present(std::move(sheet), false);
    dispatch::manualClock().advance(1);
    dispatch::drain();
    ASSERT_EQ(screen->productButtons().size(), 3u);
    const QImage picture = ui::renderImage(window.get());
    for (QPushButton* tip : screen->productButtons()) {
        SCOPED_TRACE(tip->text().toStdString());
        // Each tip has more than 15 pixels within 4 of (85, 85, 85) and none within 4 of (0x3a,
        // 0x3a, 0x3c).
        EXPECT_GT(plimset::test::pixelsLike(picture, window.get(), tip, QColor(85, 85, 85), 4), 15);
        EXPECT_EQ(plimset::test::pixelsLike(picture, window.get(), tip, QColor(0x3a, 0x3a, 0x3c), 4), 0);
    }
}

TEST_F(TipsTest, ACatalogueThatCannotBeReadGivesTheErrorAlertAndNoButtons) {
    // A catalogue path that does not exist leaves the products unreadable.
    auto sheet = std::make_unique<DonoViewController>(
        IAPHelper::make(donoProductIdentifiers(), services("/nonexistent/products.json")));
    DonoViewController* screen = sheet.get();
    root().present(std::move(sheet), false);
    dispatch::drain();
    EXPECT_TRUE(screen->productButtons().empty());
    // The error alert is presented over the sheet, not the root, and no tip buttons were made.
    auto* alert = dynamic_cast<ui::AlertController*>(screen->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "An Error Occurred");
    EXPECT_EQ(alert->message(), "Please try again later.");
    EXPECT_EQ(alert->actionTitles(), QStringList{"Ok"});
}

TEST_F(TipsTest, TheAppsConfirmationAsksOverTheScreenInFront) {
    // The app's dialog on a queue of the test's own: "Send Tip" buys.
    window->setRootViewController(std::make_unique<RootViewController>());
    dispatch::drain();
    // Installed after SetUp's confirmation, the app's dialog is what asks here, over the top
    // screen of the root controller.
    shell::installPurchaseConfirmation(*queue);
    const auto helper = IAPHelper::make(donoProductIdentifiers(), services());
    purchases::Product product = tip("plimSetPatronT1");
    product.localizedTitle = "Small Tip";
    // With the en_IE price locale, the 1.99 EUR price reads as €1.99 in the message.
    product.priceLocale = "en_IE";
    helper->buyProduct(product);
    dispatch::drain();
    auto* confirm = dynamic_cast<ui::AlertController*>(ui::topViewController(window->rootViewController()));
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->alertTitle(), "Confirm Your Tip");
    EXPECT_EQ(confirm->message(), QString::fromUtf8("Small Tip: €1.99\nNo money is charged on this computer."));
    EXPECT_EQ(confirm->actionTitles(), (QStringList{"Cancel", "Send Tip"}));
    // Nothing is posted while the dialog waits; Send Tip completes the purchase.
    EXPECT_TRUE(posted.empty());
    ASSERT_TRUE(confirm->tapAction("Send Tip"));
    dispatch::drain();
    EXPECT_EQ(posted, std::vector<std::string>{"IAPHelperPurchaseNotification plimSetPatronT1"});
}

// ---- The rating prompt

TEST(ReviewPage, TheSoftwareCentreWhenItTakesTheLinkElseTheWebPage) {
    // With no scheme handled, the review page is the web page. Once appstream is handled it
    // becomes the software-centre link built from the bundle identifier, and openReviewPage opens
    // that one.
    FakeDesktopUrls urls;
    EXPECT_EQ(shell::reviewPageUrl(urls), "https://apps.plimset.app/app/id1000000001?action=write-review");
    urls.handled = {"appstream"};
    const QString centre = shell::reviewPageUrl(urls);
    EXPECT_EQ(centre.toStdString(), "appstream://" + core::Bundle::main().identifier().value_or(""));
    EXPECT_TRUE(shell::openReviewPage(urls));
    EXPECT_EQ(urls.opened, std::vector<std::string>{centre.toStdString()});
}

class RatingDialog : public WindowTest {};

TEST_F(RatingDialog, AsksWithTwoActionsAndRateOpensTheReviewPage) {
    FakeDesktopUrls urls;
    urls.handled = {"https"};  // a browser, no software centre
    shell::RatingPrompt prompt(&urls);
    // present returns true when it shows the dialog; a second call while the dialog is up returns
    // false.
    ASSERT_TRUE(prompt.present(root()));
    ui::AlertController* alert = alertInFront();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->alertTitle(), "Enjoying Plimset?");
    EXPECT_EQ(alert->actionTitles(), (QStringList{"Not Now", "Rate Plimset"}));
    EXPECT_FALSE(prompt.present(root())) << "one dialog at a time";
    // Rate hands the web review page to the desktop and leaves no alert in front.
    ASSERT_TRUE(alert->tapAction("Rate Plimset"));
    dispatch::drain();
    EXPECT_EQ(urls.opened, std::vector<std::string>{"https://apps.plimset.app/app/id1000000001?action=write-review"});
    EXPECT_EQ(alertInFront(), nullptr);
}

TEST_F(RatingDialog, RateWithoutABrowserSaysSoOverTheScreen) {
    // With no schemes handled, Rate opens nothing and the explanation is presented instead,
    // starting with the missing-browser message.
    FakeDesktopUrls urls;
    shell::RatingPrompt prompt(&urls);
    ASSERT_TRUE(prompt.present(root()));
    ui::AlertController* alert = alertInFront();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(alert->tapAction("Rate Plimset"));
    dispatch::drain();
    EXPECT_TRUE(urls.opened.empty());
    ui::AlertController* said = alertInFront();
    ASSERT_NE(said, nullptr);
    EXPECT_EQ(said->alertTitle(), "Cannot Open the Review Page");
    EXPECT_TRUE(said->message().startsWith("No web browser is set up on this computer"))
        << said->message().toStdString();
}

namespace {
class RatingRule : public WorkoutStoreFixture {};
}  // namespace

// The review is asked for once: 51 push-ups and no date stored; any value stored counts as asked.
TEST_F(RatingRule, FiftyOnePushUpsAndNoStoredDate) {
    const auto review = std::make_shared<plimset::test::FakeReview>();
    // The fake review replaces the installed prompt; install returns the one before, which is put
    // back at the end.
    const auto previous = ReviewPrompt::install(review);
    const std::string key(RatingManager::kPromptDateKey);
    struct Case {
        const char* name;
        int total;
        std::optional<nlohmann::json> stored;
        bool asks;
    };
    // The threshold falls between 50 and 51 push-ups. Any stored value under the key, whether a
    // date, a text or even false, counts as already asked.
    const Case cases[] = {
        {"none", 0, std::nullopt, false},
        {"50", 50, std::nullopt, false},
        {"51", 51, std::nullopt, true},
        {"many", 400, std::nullopt, true},
        {"51, a date stored", 51, nlohmann::json{{"@type", "date"}, {"secondsSince2001", 1.0}}, false},
        {"51, a text stored", 51, nlohmann::json("yes"), false},
        {"51, false stored", 51, nlohmann::json(false), false},
    };
    core::SettingsSuite& standard = core::SettingsSuite::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no workouts, then gets one workout of the case's total an hour
        // ago.
        run([&] { workouts->deleteAllWorkouts(); });
        if (c.total > 0) insert(core::Date::now().addingSeconds(-3600), c.total);
        standard.removeValue(key);
        if (c.stored) standard.setValue(key, *c.stored);
        review->requests = 0;
        RatingManager::requestReviewIfNeeded(*workouts, standard);
        EXPECT_EQ(review->requests, c.asks ? 1 : 0);
        // The key is present afterwards exactly when the manager asked, which stores it, or when a
        // value was stored beforehand.
        EXPECT_TRUE(standard.value(key).has_value() == (c.asks || c.stored.has_value()));
        // A second call with the same data never asks again.
        RatingManager::requestReviewIfNeeded(*workouts, standard);
        EXPECT_EQ(review->requests, c.asks ? 1 : 0) << "never twice";
    }
    run([&] { workouts->deleteAllWorkouts(); });
    // Deleting all workouts leaves the key in place.
    EXPECT_TRUE(standard.value(key)) << "deleting the workouts keeps the date";
    ReviewPrompt::install(previous);
}
