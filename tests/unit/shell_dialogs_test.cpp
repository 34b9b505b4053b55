// The native pickers on a real GTK main loop, on an Xvfb display that the test starts itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "shell/dialogs.h"
#include "shell/main_loop.h"
#include "support/temp_tree.h"

namespace sorvane::shell {
namespace {

using namespace std::chrono_literals;

// An Xvfb server on a display number of its own choosing, without TCP. Two servers starting at
// once can race for one number, and the loser may report it before dying, so a server counts
// only once it still runs and its socket answers.
class Xvfb {
 public:
  Xvfb() {
    // Servers of this project start one at a time (a lock shared with the window tests), so two
    // never pick the same free display number.
    const int lock = open("/tmp/sorvane-xvfb-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock >= 0) flock(lock, LOCK_EX);
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) start();
    if (lock >= 0) close(lock);
  }
  ~Xvfb() { stop(); }
  const std::string& display() const { return display_; }

 private:
  void start() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char buf[16] = {};
    const ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    const std::string number = n > 0 ? std::string(buf, static_cast<std::size_t>(n - (buf[n - 1] == '\n'))) : "";
    std::this_thread::sleep_for(200ms);
    if (!number.empty() && waitpid(pid_, nullptr, WNOHANG) == 0 && answers("/tmp/.X11-unix/X" + number)) {
      display_ = ":" + number;
    } else {
      stop();
    }
  }
  static bool answers(const std::string& socket_path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return ok;
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  pid_t pid_ = -1;
  std::string display_;
};

// GTK binds to one display for the life of the process, so every test of the process shares it.
bool ensure_display() {
  static Xvfb* server = nullptr;
  static bool ready = false;
  if (server == nullptr) {
    server = new Xvfb();  // ends with the process: its display must outlive GTK
    std::atexit([] { delete server; });
    if (server->display().empty()) return false;
    setenv("DISPLAY", server->display().c_str(), 1);
    setenv("GTK_USE_PORTAL", "0", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    ready = gtk_init_check(nullptr, nullptr);
  }
  return ready;
}

class NativeDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ensure_display()) << "no Xvfb display for GTK"; }

  // Turns the main loop, as the shell does, until `done` holds or ten seconds pass.
  template <class Pred>
  static bool turn_until(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  static GtkWidget* open_chooser() {
    GtkWidget* found = nullptr;
    turn_until([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* w = windows; w != nullptr; w = w->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
          found = GTK_WIDGET(w->data);
      g_list_free(windows);
      return found != nullptr;
    });
    return found;
  }

  template <class T>
  static T answer_of(std::future<T>& future) {
    EXPECT_TRUE(turn_until([&] { return future.wait_for(0s) == std::future_status::ready; }));
    return future.get();
  }

  testing::TempTree tree;
  NativeDialogs dialogs;
};

TEST_F(NativeDialogsTest, FolderPickerOpensOnTheMainLoopAndAnswersTheChoice) {
  const std::string chosen = tree.folder("chosen");
  auto answer = std::async(std::launch::async, [&] { return dialogs.pick_folder("Choose a folder to scan"); });
  GtkWidget* chooser = open_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Choose a folder to scan");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), chosen.c_str());
  ASSERT_TRUE(turn_until([&] {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool selected = name != nullptr && chosen == name;
    g_free(name);
    return selected;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(answer_of(answer), chosen);
}

TEST_F(NativeDialogsTest, CancelledPickerAnswersNothing) {
  auto answer = std::async(std::launch::async, [&] { return dialogs.pick_folders("Choose folders to compare"); });
  GtkWidget* chooser = open_chooser();
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
  EXPECT_EQ(answer_of(answer), std::nullopt);
}

TEST_F(NativeDialogsTest, SaveDialogProposesTheNameAndFilter) {
  const std::string folder = tree.folder("cards");
  platform::SaveDialogOptions options{
      .title = "Save contact card", .default_name = "Ada.vcf", .filter_name = "Contact card", .extensions = {"vcf"}};
  auto answer = std::async(std::launch::async, [&] { return dialogs.save_file(options); });
  GtkWidget* chooser = open_chooser();
  ASSERT_NE(chooser, nullptr);
  GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Contact card");
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
  ASSERT_TRUE(turn_until([&] {
    char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
    const bool ready = name != nullptr && std::string(name) == folder + "/Ada.vcf";
    g_free(name);
    return ready;
  }));
  gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(answer_of(answer), folder + "/Ada.vcf");
}

TEST_F(NativeDialogsTest, ClosingAnswersOpenAndLaterPickersCancelled) {
  auto open = std::async(std::launch::async, [&] { return dialogs.pick_folder("Left open"); });
  ASSERT_NE(open_chooser(), nullptr);
  dialogs.close();
  EXPECT_EQ(answer_of(open), std::nullopt);
  EXPECT_EQ(dialogs.pick_folder("After the window closed"), std::nullopt);
  // Code on the main loop is never made to wait for a dialog that the loop itself would run.
  NativeDialogs fresh;
  std::optional<std::optional<std::string>> from_main;
  post_to_main([&] { from_main = fresh.pick_folder("From the main thread"); });
  ASSERT_TRUE(turn_until([&] { return from_main.has_value(); }));
  EXPECT_EQ(*from_main, std::nullopt);
}

}  // namespace
}  // namespace sorvane::shell
