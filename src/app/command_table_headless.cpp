// The command table of the headless build: the core's commands, without the desktop's features
// (previews, the other systems' reviews, crash reporting).
#include <initializer_list>
#include <iterator>

#include "app/command_table.h"
#include "app/core_commands.h"
#include "browse/browse_commands.h"
#include "cache/cache_commands.h"
#include "comparison/duplicate_commands.h"
#include "folders/folder_compare.h"
#include "history/history_command.h"
#include "scanning/scanning_commands.h"

namespace sorvane::app {

CommandRows command_table(AppState& state) {
  CommandRows table;
  for (CommandRows rows : {
           scan::commands(state.scan),
           core_commands::commands(),
           cache::commands(),
           history::commands(),
           browse::commands(state.scan),
           comparison::commands(state.scan, state.duplicates),
           folders::commands(),
       }) {
    table.insert(table.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return table;
}

}  // namespace sorvane::app
