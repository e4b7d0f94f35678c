#pragma once

#include <QMargins>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <utility>
#include <vector>

class QAbstractItemView;
class QAbstractScrollArea;
class QKeyEvent;

namespace ui {

// Keyboard use of a window, the same on every screen:
// - buttons, fields, lists whose rows act or that scroll, and scroll areas that scroll take the focus with Tab and
//   Shift+Tab, which go round the controls of the layer in
//   front only (an alert or a sheet, else the screen), never to what it covers, in the order they are seen: a view
//   before the views inside it, views side by side from left to right, rows of them from top to bottom, and a
//   view marked with `setReachedLast` (the tab bar) after the others beside it;
// - when the window first shows no control has the focus: the first Tab reaches the first control, with its ring;
// - a page that a container shows (a pushed or popped screen, another tab) and that puts the focus on one of its
//   controls as it appears keeps it there; else, when the control that held the focus in the container no longer
//   shows, the focus goes to the container's first control that is not marked destructive (`setDestructive`) while
//   the keyboard is in use, else to no control;
// - a list of rows is one stop: Up and Down (Home, End) move among its rows that act (skipping headers, footers
//   and rows that do nothing), Right goes onto the focused row's own controls (a switch, segments, a button) and
//   Left comes back; Up and Down from such a control go on to the row above or below; Return and Space on a row
//   act as a click on it, and on a row that only holds its control (not selectable) they act on that control;
//   a list marked `setTabThroughRows` (a short form) takes a Tab stop at each of its rows;
// - a control or row that takes the focus by a key is scrolled into view, with room for its ring, in every list
//   and scroll area around it;
// - Escape (where no alert or sheet takes it), Alt+Left (where the focused control has no use of its own for it,
//   as a pager has) and the Back key click the back button of the innermost page in front;
// - the focused control shows a ring while the keyboard is in use (a click hides it until the next key), drawn
//   inside what shows of the scroll areas and container content around it, never over a bar;
// - a control whose page the keys scroll (a key its control leaves to the scroll area around it) stays in view;
// - a layer that comes in front (a presented screen, or a view a screen lays over its own controls and marks with
//   `setKeepsKeyboard`) takes the focus, and when it goes the focus comes back to the control that opened it
//   (the one that had the focus before, or that the toolkit moved the focus away from as it was disabled), else to
//   the first control in front, which holds it until that control takes it again.
// A window makes one for itself; the ring is its child, drawn above the screens.
class KeyboardFocus : public QObject {
public:
    explicit KeyboardFocus(QWidget& window);
    ~KeyboardFocus() override;

    // Marks `view` as one that keeps the keyboard to itself while it shows, as a presented screen does: Tab goes
    // round its controls only, never to those it covers.
    static void setKeepsKeyboard(QWidget& view);
    static bool keepsKeyboard(const QWidget& view);
    // What the keyboard reaches within `layer`: the last view in it marked by `setKeepsKeyboard` that shows
    // (the innermost, or the one laid over the others), else `layer` itself.
    static QWidget* keyboardScope(QWidget* layer);

    // Marks `view` to be reached after the other views beside it, wherever it is drawn (a tab bar).
    static void setReachedLast(QWidget& view);
    static bool isReachedLast(const QWidget& view);
    // A bar: a view reached last (the tab bar) or a navigation bar. Neither the ring nor a control with the focus
    // is ever under one.
    static bool isBar(const QWidget& view);
    // The ring round `control` leaves out these margins of it (a tab item whose lower strip is part of it only to
    // take clicks).
    static void setRingMargins(QWidget& control, QMargins margins);
    // Marks `control` as one that destroys (a delete button): a page that comes never gives it the focus first.
    static void setDestructive(QWidget& control);
    static bool isDestructive(const QWidget& control);

    // The views of `layer` that show, in the order Tab goes through them (`layer` first), whether they take the
    // focus or not.
    static std::vector<QWidget*> seenOrder(QWidget* layer);
    // The first control of `page` that Tab reaches and that is not destructive; null when none.
    static QWidget* firstControl(QWidget* page);

    // Where the focus was in a container before it showed another page.
    struct PageFocus {
        bool held = false;  // a control inside the container had it
        QPointer<QWidget> control;
        QPointer<QWidget> page;  // the page coming
        // Going back: the control that opened the leaving page, which takes the focus again while the keyboard is
        // in use and it shows.
        QPointer<QWidget> opener;
        // Going back by the back button (or its keys): the opener takes the focus from a bar beside the container
        // too (the tab bar), not only from the leaving page.
        bool openerOverBar = false;
    };
    // A container about to show `page` in place of another, the leaving page told (it may still hand over what its
    // field holds) and the coming one not yet: where the focus is. A focus inside the container is set aside on the
    // window, and the control the coming page last focused is forgotten, so that what the page focuses as it
    // appears is told apart from where the toolkit would move a focus the leaving page took along. Hand it to
    // `pageChanged` once the new page shows and was told.
    static PageFocus focusBeforePageChange(QWidget* container, QWidget* page);
    // The container showed its new page: a control of it that the page focused as it appeared (or, still hidden,
    // as it was about to) keeps the focus; else the control that had it gets it back while it shows, and when it
    // no longer shows (or is gone), the focus goes to the control that opened the leaving page, or else to the
    // container's first control, while the keyboard is in use, else to no control. A focus that went out of the
    // container meanwhile (a layer that came in front) stays; one on a bar of the same layer goes to the opener
    // when `openerOverBar` says so.
    static void pageChanged(QWidget* container, const PageFocus& before);

    // Whether the last input was a key (until a click or a touch ends it).
    bool keyboardInUse() const { return keyboardInUse_; }
    // The ring that marks the focused control, or null; visible only while the keyboard is in use.
    QWidget* ring() const { return ring_; }
    // Where the ring is drawn, in window coordinates (the focused control, or a list's focused row); empty when
    // it is hidden.
    QRect ringRect() const;

    // The next (or previous) control after the focused one that Tab reaches within `layer`; null when none.
    static QWidget* nextFocus(QWidget* layer, QWidget* from, bool forward);
    // Whether Tab stops on `widget`.
    static bool takesTabFocus(const QWidget* widget);
    // Whether the focus can be given back to `widget`: a Tab stop, or a row's own control (reached from its row).
    static bool takesFocusBack(const QWidget* widget);

    // Marks `list` as a short form whose rows are each a Tab stop.
    static void setTabThroughRows(QAbstractItemView& list);
    // The list whose row's cell holds `control`, or null.
    static QAbstractItemView* listOfRow(const QWidget* control);
    // Whether the keyboard stops on `row` of `list` (it acts on a click or holds controls).
    static bool rowTakesKeyboard(const QAbstractItemView& list, const QModelIndex& row);
    // The controls the cell of `row` holds, in the order they are seen.
    static std::vector<QWidget*> rowControls(const QAbstractItemView& list, const QModelIndex& row);
    // Scrolls `focus` (or its row) into view in every list and scroll area around it.
    static void reveal(QWidget* focus);
    // What shows of `widget` in window coordinates: its rectangle within the scroll areas' views and the
    // containers' content areas around it (empty when it is out of view).
    static QRect visibleArea(const QWidget* widget);
    // Where what `widget` draws can be seen: the window within the scroll views and content areas around it.
    static QRect clipOf(const QWidget* widget);
    // Back: the innermost back button a person can click in front, clicked; false when there is none.
    bool goBack();
    static bool isBackKey(const QKeyEvent& event);

    // Places the ring around the focused control of the window (or hides it).
    void follow();
    // The keyboard is no longer in use, as after a click: the ring hides until the next key.
    void endKeyboardUse();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(QWidget* target, QKeyEvent* event);
    bool handleListKey(QAbstractItemView& list, QKeyEvent& event);
    bool handleRowControlKey(QAbstractItemView& list, QWidget& control, QKeyEvent& event);
    void focusNewPage(QWidget* container);
    // What the keyboard reaches in the window now (the window's front layer), or null.
    QWidget* front() const;
    // `layer` came in front: the focus goes into it, and the control it leaves is kept for `layerLeft`.
    void layerEntered(QWidget* layer);
    // `layer` went: a focus it held (or one left nowhere) comes back to the control kept for it when that is in
    // reach, else to the first control in front; when the kept control cannot take it yet (disabled while the
    // work it started runs), the first control holds it in its place until it can.
    void layerLeft(QWidget* layer);
    // A key or a click scrolled `area` around the focus: the focused control (or row) is put back in view.
    void keepInView(QAbstractScrollArea& area, QWidget& focus);
    // The control a stand-in holds the focus for can take it again: it gets it, while the stand-in still has it.
    void returnFromStandIn();

    QWidget& window_;
    QWidget* ring_ = nullptr;
    bool keyboardInUse_ = false;
    // Each layer in front and the control that had the focus before it came.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> returns_;
    // A control that cannot have the focus for now and the one that holds it in its place: the focused control
    // was disabled (a button while the work it started runs, a tip while it is paid) and the toolkit moved the
    // focus on, or a layer went while the control that opened it was so. The control is where the focus belongs:
    // a layer that comes now returns to it, and it takes the focus back once it can, unless the person moved
    // the focus meanwhile (any key or click ends the stand-in).
    struct StandIn {
        QPointer<QWidget> control;
        QPointer<QWidget> holder;
    };
    StandIn standIn_;
};

}  // namespace ui
