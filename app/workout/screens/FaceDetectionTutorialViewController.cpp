/*
 * Builds the face-detection tutorial in code around a child detector that draws the face. The
 * constructor creates the detector screen and keeps it in pending_ until buildView, run from
 * viewDidLoad, adopts it as a child. buildView also becomes the detector's delegate, parents its
 * view, and adds the legend and the button, after which viewDidLoad starts detection.
 * viewDidLayoutSubviews pins the button to the bottom, fits the circle above the legend and gives
 * the legend the room left. trackingChanged arrives on the frame thread and hops to the main queue
 * to light or dim the ring.
 */
#include "FaceDetectionTutorialViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "controls/BorderButton.h"
#include "controls/ViewHelpers.h"
#include "dispatch/Queue.h"
#include "ui/Animator.h"
#include "ui/NavigationController.h"
#include "ui/Resources.h"
#include "workout/screens/ARFaceDetectionViewController.h"
#include "workout/screens/FaceWireframeView.h"

namespace workout {
namespace {

// This is the box for the face image in each legend row, in pixels; the image is scaled to fit it
// and keeps its aspect ratio.
constexpr int faceImageWidth = 41;
constexpr int faceImageHeight = 59;

// Makes one legend row: the face image, faded when imageAlpha is below 1, beside a wrapping white
// 17-pixel label that is written back through label so the caller gets its outlet.
QWidget* legendRow(QWidget* parent, const QString& text, double imageAlpha, const QString& name, QLabel** label) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* image = new QLabel(row);
    image->setFixedSize(faceImageWidth, faceImageHeight);
    image->setAlignment(Qt::AlignCenter);
    if (auto face = ui::image(QStringLiteral("face"), QSize(faceImageWidth, faceImageHeight))) {
        image->setPixmap(QPixmap::fromImage(*face).scaled(faceImageWidth, faceImageHeight, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
    }
    // An alpha of 1 leaves the image as it is, while the light-off row passes 0.1.
    if (imageAlpha < 1) ui::setAlpha(image, imageAlpha);
    *label = new QLabel(text, row);
    (*label)->setObjectName(name);
    (*label)->setTextFormat(Qt::PlainText);
    (*label)->setWordWrap(true);
    (*label)->setStyleSheet(QStringLiteral("color: white;"));
    QFont font = (*label)->font();
    font.setPixelSize(17);
    (*label)->setFont(font);
    layout->addWidget(image);
    // Stretch 1 gives the label all the width left beside the fixed-size image.
    layout->addWidget(*label, 1);
    return row;
}

}  // namespace

FaceDetectionTutorialViewController::FaceDetectionTutorialViewController(std::unique_ptr<FaceDetector> detector)
    : pending_(std::make_unique<ARFaceDetectionViewController>(true, std::move(detector))) {
    // The raw pointer keeps access to the detector screen after addChild in buildView takes
    // ownership from pending_.
    faceDetection_ = pending_.get();
    setTitle(QStringLiteral("Face Detection"));
}

FaceDetectionTutorialViewController::~FaceDetectionTutorialViewController() {
    // No report reaches this screen once it goes.
    if (faceDetection_ != nullptr) faceDetection_->setDelegate(nullptr);
}

FaceWireframeView* FaceDetectionTutorialViewController::faceView() const {
    return faceDetection_ != nullptr ? faceDetection_->faceView() : nullptr;
}

void FaceDetectionTutorialViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    buildView();
    // Detection starts after buildView, so the delegate and the drawn view's frame observer are
    // already set when frames arrive.
    faceDetection_->start();
}

void FaceDetectionTutorialViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController()) navigation->setPrefersLargeTitles(true);
}

void FaceDetectionTutorialViewController::buildView() {
    QWidget* root = view();
    root->setObjectName("faceDetectionTutorialView");
    shell::fillNavy(root);
    setTitle(QStringLiteral("Face Detection"));

    faceDetection_->setDelegate(this);
    // pending_ is empty after this, so buildView must run only once.
    addChild(std::move(pending_));
    // Asking for the view loads it, and for a face-drawing detector that installs the frame
    // observer.
    QWidget* faceView = faceDetection_->view();
    faceView->setParent(root);
    faceView->show();

    legend_ = new QWidget(root);
    auto* stack = new QVBoxLayout(legend_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(legendRow(legend_, QStringLiteral("Light on: ready to count push-ups! 👍"), 1.0,
                               QStringLiteral("lightOnLabel"), &lightOnLabel));
    stack->addWidget(legendRow(legend_, QStringLiteral("Light off: Please reposition. 👎"), 0.1,
                               QStringLiteral("lightOffLabel"), &lightOffLabel));

    gotItButton = new shell::BorderButton(Qt::white, Qt::white, root);
    gotItButton->setObjectName("gotItButton");
    gotItButton->setBackgroundColor(QColor(Qt::white));
    gotItButton->setFontSize(20);
    gotItButton->setText(QStringLiteral("Got It!"));
    QObject::connect(gotItButton, &QPushButton::clicked, this, [this] { doDismiss(); });

    if (auto* face = this->faceView()) {
        face->setBorderWidth(ringWidth);
        face->setBorderColor(Qt::white);
    }
    // Layout runs once by hand so every piece has a frame before the first layout pass.
    viewDidLayoutSubviews();
}

void FaceDetectionTutorialViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    QWidget* root = viewIfLoaded();
    // This does nothing before buildView has made the button.
    if (root == nullptr || gotItButton == nullptr) return;
    const int width = root->width(), height = root->height();
    // The button is 58 high, 16 in from each side and 8 above the bottom.
    gotItButton->setGeometry(16, height - 8 - 58, width - 32, 58);
    const int legendWidth = width - 56;
    const int wanted = legend_->layout()->hasHeightForWidth() ? legend_->layout()->heightForWidth(legendWidth)
                                                              : legend_->sizeHint().height();
    // The circle takes most of the width; in a window too short for that it is drawn smaller, so the legend keeps
    // its rows between the circle and the button.
    const int roomForCircle = gotItButton->geometry().top() - 8 - wanted - 8 - 8;
    // Example: in a 390×800 window with a legend needing 140, the button top is 734 and the room
    // is 734 − 8 − 140 − 16 = 570, so the side is 0.9 × 390 = 351. At height 500 the button top is
    // 434, the room is 270, and the circle shrinks to 270.
    const int side = std::max(0, std::min(static_cast<int>(0.9 * width), roomForCircle));
    QWidget* faceView = faceDetection_->view();
    faceView->setGeometry((width - side) / 2, 8, side, side);
    // A corner radius of half the side makes the square view a circle.
    if (auto* face = this->faceView()) face->setCornerRadius(side / 2.0);
    const int legendTop = faceView->geometry().bottom() + 1 + 8;
    const int room = gotItButton->geometry().top() - 8 - legendTop;
    // In the 500-high example the legend starts at 286 with room 434 − 8 − 286 = 140, exactly what
    // it wanted.
    legend_->setGeometry(28, legendTop, legendWidth, std::max(0, std::min(wanted, room)));
}

void FaceDetectionTutorialViewController::trackingChanged(bool isTracking) {
    // The screen takes itself off the detector before it goes, so it exists whenever this is called.
    dispatch::Queue::main()->async(QPointer<QObject>(this), [this, isTracking] {
        if (auto* face = faceView()) {
            QColor ring(Qt::white);
            // When a face is tracked the ring is full white; when it is lost the ring is white at
            // alpha 0.1.
            ring.setAlphaF(isTracking ? 1.0f : static_cast<float>(faintRingAlpha));
            face->setBorderColor(ring);
        }
    });
}

void FaceDetectionTutorialViewController::doDismiss() {
    // Presented inside a navigation controller: that is what goes.
    ui::ViewController* presented = navigationController();
    (presented != nullptr ? presented : static_cast<ui::ViewController*>(this))->dismiss(true);
}

}  // namespace workout
