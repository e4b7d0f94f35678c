/*
 * Builds and drives the sheet that answers a health records permission request. loadView lays out
 * a heading, a Turn On All button, one switch per requested type in a write section and a read
 * section, and the two answer buttons. The switches are kept in two maps by type, which turnOnAll
 * and allow read. Every path to an answer goes through the private answer(), which hands the
 * stored callback a result at most once, so a later dismissal or the destructor sends nothing
 * more. HealthPermissionPrompt puts the sheet over the front screen on the main queue.
 */
#include "health/screens/HealthPermissionViewController.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/ThemeColor.h"
#include "dispatch/Queue.h"
#include "health/HealthKitSetupAssistant.h"
#include "ui/Resources.h"
#include "ui/Window.h"

namespace health {

using healthstore::ObjectType;

namespace {

// A row's switch: a round mark, empty when off and filled in the theme colour with a white check mark when on.
// The style sheet draws the row and the disc; the check mark is drawn over the disc.
class PermissionSwitch final : public QCheckBox {
public:
    PermissionSwitch(const QString& title, QWidget* parent) : QCheckBox(title, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class draws the text and, through the style sheet, the disc; the check mark is
        // added on top only when the switch is checked.
        QCheckBox::paintEvent(event);
        if (!isChecked()) return;
        QStyleOptionButton option;
        initStyleOption(&option);
        const QRectF disc = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
        // With no indicator rectangle there is nowhere to draw the mark.
        if (disc.isEmpty()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = std::min(disc.width(), disc.height());
        // The stroke width is 12% of the disc's shorter side but at least 2 px: a 20 px disc gives
        // 2.4 px, and a 10 px disc gives 2 px.
        QPen pen(Qt::white, std::max(2.0, side * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QPointF c = disc.center();
        QPainterPath tick;
        // The three points are offsets from the centre scaled by the side. For a 20 px disc they
        // are (-5.2, 0.4), (-1.6, 4) and (5.2, -3.6): a short stroke down to the right, then a
        // longer one up.
        tick.moveTo(c + QPointF(-0.26 * side, 0.02 * side));
        tick.lineTo(c + QPointF(-0.08 * side, 0.2 * side));
        tick.lineTo(c + QPointF(0.26 * side, -0.18 * side));
        painter.drawPath(tick);
    }
};

}  // namespace

HealthPermissionViewController::HealthPermissionViewController(healthstore::PermissionRequest request,
                                                               std::string appName, Answer answer)
    : request_(std::move(request)), appName_(std::move(appName)), answer_(std::move(answer)) {
    setTitle(QStringLiteral("Health Access"));
    setModalPresentationStyle(ui::PresentationStyle::pageSheet);
}

// A sheet destroyed before any button was pressed answers with no value. After an answer this does
// nothing, because answer_ is already empty.
HealthPermissionViewController::~HealthPermissionViewController() { answer(std::nullopt); }

void HealthPermissionViewController::loadView() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("healthPermissionView"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(28, 28, 30));
    view->setPalette(palette);
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* scroll = new QScrollArea(view);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setStyleSheet(QStringLiteral("background: #1c1c1e;"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    const QString app = QString::fromStdString(appName_);

    auto* heading = new QLabel(QStringLiteral("Health Access"), content);
    heading->setFont(ui::systemFont(28, QFont::Bold));
    heading->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(heading);
    auto* intro =
        new QLabel(QStringLiteral("“%1” would like to access and update your health records.").arg(app), content);
    intro->setObjectName(QStringLiteral("healthPermissionIntro"));
    intro->setWordWrap(true);
    intro->setFont(ui::systemFont(15));
    intro->setStyleSheet(QStringLiteral("color: rgba(235, 235, 245, 0.6);"));
    layout->addWidget(intro);

    auto* all = new QPushButton(QStringLiteral("Turn On All"), content);
    all->setObjectName(QStringLiteral("healthPermissionTurnOnAll"));
    all->setFlat(true);
    all->setFont(ui::systemFont(17));
    all->setStyleSheet(
        QStringLiteral("color: %1; text-align: left; border: none; padding: 8px 0;").arg(shell::themeColor().name()));
    connect(all, &QPushButton::clicked, this, [this] { turnOnAll(); });
    layout->addWidget(all);

    // Adds a titled group only for a non-empty type set, so a request that only reads shows no
    // write section. Each switch is named with the prefix plus the type's identifier, which keeps
    // a type that is both written and read apart. Each switch is also recorded in `boxes` under
    // its type.
    const auto section = [&](const QString& title, const healthstore::TypeSet& types,
                             std::map<ObjectType, QCheckBox*>& boxes, const QString& prefix) {
        if (types.empty()) return;
        auto* label = new QLabel(title.toUpper(), content);
        label->setFont(ui::systemFont(13));
        label->setStyleSheet(QStringLiteral("color: rgba(235, 235, 245, 0.6); padding-top: 12px;"));
        layout->addWidget(label);
        for (const ObjectType type : types) {
            auto* box = new PermissionSwitch(QString::fromStdString(HealthKitSetupAssistant::typeTitle(type)), content);
            box->setObjectName(prefix + QString::fromUtf8(healthstore::identifier(type).data(),
                                                          static_cast<int>(healthstore::identifier(type).size())));
            box->setFont(ui::systemFont(17));
            box->setStyleSheet(QStringLiteral("QCheckBox { color: white; background: #2c2c2e; padding: 12px;"
                                              " border-radius: 10px; }"
                                              "QCheckBox::indicator { width: 20px; height: 20px; border-radius: 10px;"
                                              " border: 2px solid #8e8e93; background: #2c2c2e; }"
                                              "QCheckBox::indicator:checked { border-color: %1; background: %1; }")
                                   .arg(shell::themeColor().name()));
            layout->addWidget(box);
            boxes[type] = box;
        }
    };
    section(QStringLiteral("Allow “%1” to write").arg(app), request_.share, share_, QStringLiteral("share:"));
    section(QStringLiteral("Allow “%1” to read").arg(app), request_.read, read_, QStringLiteral("read:"));
    layout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 12, 20, 28);
    auto* dont = new QPushButton(QStringLiteral("Don’t Allow"), view);
    dont->setObjectName(QStringLiteral("healthPermissionDontAllow"));
    auto* allowButton = new QPushButton(QStringLiteral("Allow"), view);
    allowButton->setObjectName(QStringLiteral("healthPermissionAllow"));
    for (QPushButton* button : {dont, allowButton}) {
        button->setFont(ui::systemFont(17, QFont::DemiBold));
        button->setMinimumHeight(48);
        buttons->addWidget(button);
    }
    dont->setStyleSheet(QStringLiteral("color: white; background: #3a3a3c; border-radius: 12px;"));
    allowButton->setStyleSheet(
        QStringLiteral("color: white; background: %1; border-radius: 12px;").arg(shell::themeColor().name()));
    connect(dont, &QPushButton::clicked, this, [this] { dontAllow(); });
    connect(allowButton, &QPushButton::clicked, this, [this] { allow(); });
    outer->addLayout(buttons);
    setView(view);
}

void HealthPermissionViewController::turnOnAll() {
    // The switch maps are filled only in loadView, so the view is requested before they are
    // walked.
    view();
    for (auto* boxes : {&share_, &read_}) {
        for (auto& [type, box] : *boxes) box->setChecked(true);
    }
}

void HealthPermissionViewController::allow() {
    view();
    healthstore::PermissionAnswer value;
    // Only checked switches go into the answer. With none checked, the result is an empty answer,
    // the same value Don't Allow sends.
    for (const auto& [type, box] : share_) {
        if (box->isChecked()) value.share.insert(type);
    }
    for (const auto& [type, box] : read_) {
        if (box->isChecked()) value.read.insert(type);
    }
    answer(value);
    // The answer comes first and the dismissal after, so the callback has already run when the
    // sheet goes and the destructor's own answer does nothing.
    dismiss(true);
}

void HealthPermissionViewController::dontAllow() {
    // No switch is read here, so the view need not be loaded.
    answer(healthstore::PermissionAnswer{});
    dismiss(true);
}

void HealthPermissionViewController::answer(std::optional<healthstore::PermissionAnswer> value) {
    if (!answer_) return;
    // answer_ is cleared before the call, so a re-entrant path (a dismissal or the destructor
    // reached during the callback) finds it empty and nothing is answered twice.
    auto answer = std::exchange(answer_, nullptr);
    answer(std::move(value));
}

void HealthPermissionPrompt::ask(const healthstore::PermissionRequest& request,
                                 std::function<void(std::optional<healthstore::PermissionAnswer>)> answer) {
    // The request is copied into the task, since the caller's reference may not last until the
    // task runs on the main queue.
    dispatch::Queue::main()->async([request, answer = std::move(answer)]() mutable {
        ui::Window* window = ui::Window::keyWindow();
        ui::ViewController* front = window ? ui::topViewController(window->rootViewController()) : nullptr;
        // With no key window or no screen in front, the answer is given at once with no value.
        if (!front) {
            answer(std::nullopt);
            return;
        }
        auto sheet = std::make_unique<HealthPermissionViewController>(request, "Plimset", std::move(answer));
        front->present(std::move(sheet), true);  // a screen that cannot be shown answers none as it goes
    });
}

}  // namespace health
