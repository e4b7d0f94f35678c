#pragma once

#include <string>
#include <vector>

class QWidget;
namespace ui {
class Window;
}

namespace shell {

// What the keyboard reaches of the layer in front of `window`, found as a person finds it: Tab round the layer, and
// on each list of rows Home, Down to its last row, and Right and Left onto and off each row's own controls, and on
// each button of a page that scrolls Down and Up. The
// faults, one a line, naming the control or row:
// - a control or a list's row that a click acts on (buttons, fields, pickers, sliders, rows that act, custom
//   controls that a click focuses or that show the pointing hand) and that no key reaches;
// - a control or row that takes the focus while it is out of view (outside the window, or outside what a list or
//   scroll area around it shows), or that a key scrolling its page leaves out of view, or without a ring, or whose
//   ring lies over a bar (a navigation bar or the tab bar) it is not part of.
// The focus, the ring and the scroll positions are put back as they were. Main thread.
std::vector<std::string> keyboardReachFaults(ui::Window& window);

}  // namespace shell
