#pragma once

#include <QColor>
#include <QImage>
#include <QModelIndex>

class QAbstractItemView;
class QBoxLayout;
class QWidget;

namespace shell {

// The dark grey (a third of white) of titles on light buttons and of quiet texts on the screens.
inline constexpr QColor darkGray(85, 85, 85);

// Keeps `view`'s edges at `other`'s edges plus the insets, added as given: leading + left, trailing + right,
// top + top, bottom + bottom (pass negative values to pull the trailing or bottom edge inwards). `other` is
// the view's parent or a sibling; the pin follows every later move and resize of `other`.
void pinEdges(QWidget* view, QWidget* other, double top = 0, double left = 0, double bottom = 0, double right = 0);

// Fills the view's background black (its window colour): the root view of every screen.
void fillBlack(QWidget* view);
// Fills the view's background with the dark navy (0, 18, 41) of the workout's own screens: the start screen,
// the countdown, the face-detection tutorial and the workout screen.
void fillNavy(QWidget* view);

// How much of its full layout a screen keeps in the window that shows `view`: 1 in a window `fullWindowHeight`
// tall or more (the screen looks as it always has), 0 at the window's smallest height (`ui::Window::minimumSize`),
// in proportion between. The workout's screens place their spacing and large parts between a compact and a full
// value by it (`between`).
inline constexpr int fullWindowHeight = 790;
double fullness(const QWidget* view);
// `compact` at fullness 0, `full` at 1, rounded in between.
int between(int compact, int full, double fullness);

// The view's bounds drawn into an opaque image.
QImage renderImage(QWidget* view);

// A side x side copy of the image (stretched to the square) with rounded corners of `radius`; the image
// itself when it cannot be drawn.
QImage rounded(const QImage& image, double side, double radius);

// Rebuilds thin separator lines between the visible views of a stack (tag 999 marks them).
void addSeparators(QBoxLayout* stack);
// The tag of a view (0 when none); separators carry 999.
int tag(const QWidget* view);

// The colour with `delta` added to red, green and blue, each clamped to 0...1; alpha unchanged. An invalid
// colour comes back as it is.
QColor adjusted(const QColor& colour, double delta);

// True when the view shows rows and `index` is the last of them.
bool isLastVisibleRow(const QAbstractItemView* view, const QModelIndex& index);

}  // namespace shell
