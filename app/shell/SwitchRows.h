#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {
class Window;
}

namespace shell {

// Whether the switches of the layer in front of `window` flip by keys, as a person flips them: each row of a list
// whose cell holds a switch (a checkable button that holds no choice together with others) as its only control,
// with the keyboard on the row, and each switch the keyboard stops on itself, with the keyboard on the switch, takes
// Space and then Return, each key pressed twice. The first press of a key flips that switch and no other switch of
// the layer, the second puts it back. `settle` runs after each key (queued work, deferred deletes). The faults, one
// a line, naming the row or the switch. The focus is put back as it was; the switches end as they began. Main
// thread.
std::vector<std::string> switchFaults(ui::Window& window, const std::function<void()>& settle);

}  // namespace shell
