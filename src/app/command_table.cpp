/*
 * Joins the rows that the features export into the one table the dispatcher is given. Features
 * that share data get references to slots of the same AppState, such as the scan or the
 * suggestions, which is why the state has to outlive the rows; the others are called without
 * arguments. Rows keep the order of the list.
 */
#include "app/command_table.h"

#include <initializer_list>
#include <iterator>

#include "app/core_commands.h"
#include "app_update/update_commands.h"
#include "browse/browse_commands.h"
#include "bug_report/send.h"
#include "cache/cache_commands.h"
#include "cleanup/cleanup_commands.h"
#include "comparison/duplicate_commands.h"
#include "contacts/contacts_commands.h"
#include "crash_reporting/preference.h"
#include "folders/folder_compare.h"
#include "history/history_command.h"
#include "inspect/inspect_commands.h"
#include "music/music_commands.h"
#include "organize/organize_commands.h"
#include "photos/photos_commands.h"
#include "scanning/scanning_commands.h"
#include "shortcuts/review/review_commands.h"
#include "shortcuts/shortcut_commands.h"

namespace sorvane::app {

CommandRows command_table(AppState& state) {
  CommandRows table;
  // The whole list is built before the first row is appended, so every feature's function has run
  // by then.
  for (CommandRows rows : {
           scan::commands(state.scan),
           core_commands::commands(),
           cache::commands(),
           history::commands(),
           browse::commands(state.scan),
           inspect::commands(state.scan),
           photos::commands(),
           music::commands(),
           contacts::commands(),
           comparison::commands(state.scan, state.duplicates),
           folders::commands(),
           cleanup::commands(state.scan, state.suggestions),
           organize::commands(state.organize),
           shortcuts::commands(state.scan),
           shortcuts::review_commands(state.scan),
           crash_reporting::commands(),
           app_update::commands(state.updates),
           bug_report::commands(),
       }) {
    // Elements of an initializer_list are const, so `rows` is a copy; moving out of it spares a
    // second copy of each row.
    table.insert(table.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  }
  return table;
}

}  // namespace sorvane::app
