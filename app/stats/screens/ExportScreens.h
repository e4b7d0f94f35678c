#pragma once

namespace shell {
class Registry;
}

namespace stats {

// Registers the export screen ("ExportTableViewController"), the share card's view file ("ShareView") and
// the share service that draws workout cards with it.
void registerExportScreens(shell::Registry& registry);

}  // namespace stats
