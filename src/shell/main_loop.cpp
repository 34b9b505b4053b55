#include "shell/main_loop.h"

#include <glib.h>

#include "shell/gui_api.h"

namespace sorvane::shell {

void post_to_main(std::function<void()> job) {
  auto* heap = new std::function<void()>(std::move(job));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        // No exception may cross the main loop's frames; a job that fails (memory that ran out)
        // is dropped.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace sorvane::shell
