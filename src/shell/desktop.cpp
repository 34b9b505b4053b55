#include "shell/desktop.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/app_context.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/events.h"
#include "shell/asset_server.h"
#include "shell/bridge.h"
#include "shell/dialogs.h"
#include "shell/gui_api.h"
#include "shell/main_loop.h"
#include "shell/queued_picks.h"
#include "shell/startup.h"

namespace sorvane::shell {
namespace {

constexpr const char* message_handler = "sorvane";
constexpr const char* event_call = "window.__SORVANE_EVENT__(handler, message);";

std::atomic<bool> restart_wanted{false};

// The text of a GError, freeing it.
std::string take_error(GError* error) {
  std::string text = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return text;
}

// The raw path of a URI: after the authority, before any query or fragment, still percent-encoded.
std::string_view raw_path(std::string_view uri) {
  const std::size_t authority = uri.find("://");
  if (authority == std::string_view::npos) return {};
  const std::size_t start = uri.find('/', authority + 3);
  if (start == std::string_view::npos) return "/";
  const std::size_t end = uri.find_first_of("?#", start);
  return uri.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// One pending answer to a message of the page; answered on the main thread.
class ReplySlot {
 public:
  ReplySlot(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ReplySlot(const ReplySlot&) = delete;
  ReplySlot& operator=(const ReplySlot&) = delete;
  ~ReplySlot() {
    // Normally released by send(); otherwise the release belongs to the main thread. Without
    // memory to post it, the reply and its context are left as they are.
    if (reply_ == nullptr) return;
    try {
      post_to_main([reply = reply_, context = context_] {
        webkit_script_message_reply_return_error_message(reply, "the request was dropped");
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      });
    } catch (...) {
    }
  }

  // Main thread. The answer travels as one string value, never as script text.
  void send(const std::string& text) {
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

class Desktop {
 public:
  Desktop(startup::AppBuilder builder, std::shared_ptr<startup::AppContext> context);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Sets up the web context (data folder, asset scheme, automation) and the bridge.
  void build();
  void open_window(bool automated);
  bool automated() const { return automated_; }
  void deliver_event(const std::string& name, const Json& payload);
  // Calls the page's callback `handler` with the JSON text `message`. Main thread.
  void call_page_callback(std::uint32_t handler, const std::string& message);
  void close() {
    if (window_ != nullptr)
      gtk_widget_destroy(window_);
    else
      gtk_main_quit();
  }

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
#ifdef SORVANE_TEST_BUILD
  // WebDriver sessions (test builds only).
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
#endif

  void make_web_context();
  void make_content_manager();
  void add_window_commands();
  bool own_page() const;

  startup::AppBuilder builder_;
  std::shared_ptr<startup::AppContext> context_;
  AssetStore store_;
  Bridge bridge_;
  PageChannels channels_;
  bool automated_ = false;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Set while run_desktop runs; work posted to the main loop finds the shell through it.
Desktop* live_desktop = nullptr;

class PostingSink final : public EventSink {
 public:
  void deliver(std::string_view name, const Json& payload) override {
    post_to_main([name = std::string(name), payload] {
      if (live_desktop != nullptr) live_desktop->deliver_event(name, payload);
    });
  }
};

Desktop::Desktop(startup::AppBuilder builder, std::shared_ptr<startup::AppContext> context)
    : builder_(std::move(builder)),
      context_(std::move(context)),
      store_{context_->assets, context_->configuration.content_security_policy, context_->script_hash_source},
      bridge_(*builder_.dispatcher, context_->grants, std::string(context_->configuration.window.label)),
      channels_(post_to_main,
                [this](std::uint32_t handler, const std::string& message) { call_page_callback(handler, message); }) {
#ifdef SORVANE_TEST_BUILD
  for (const auto& arg : builder_.arguments) automated_ = automated_ || arg == "--automation";
#endif
}

Desktop::~Desktop() {
  if (content_ != nullptr) g_object_unref(content_);
  if (web_context_ != nullptr) g_object_unref(web_context_);
}

void Desktop::build() {
  make_web_context();
  make_content_manager();
  add_window_commands();
  for (auto& command : builder_.shell_commands) bridge_.add_shell_command(command.name, std::move(command.run));
}

// The web view's data (local storage among it) lives in the application local data folder; when
// that cannot be resolved, WebKit keeps it in its own default place.
void Desktop::make_web_context() {
  if (auto folder = platform::ensure_app_local_data_folder()) {
    const std::string base = platform::join_path(*folder, "webview");
    const std::string cache = platform::join_path(base, "cache");
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                                     "base-cache-directory", cache.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
  } else {
    web_context_ = webkit_web_context_new();
  }
  const std::string scheme(app_scheme);
  // Secure and CORS-enabled: the page's module script is loaded with crossorigin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve, this, nullptr);
#ifdef SORVANE_TEST_BUILD
  if (automated_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
#endif
}

// The addresses of the application's own pages: the only ones its scripts and style sheet are
// given to.
const char* app_pages() {
  static const std::string pattern = std::string(app_origin) + "/*";
  return pattern.c_str();
}

// Runs `source` in the top frame of the application's own page only, before any script of the
// page. Scripts run in the order they were added.
void add_page_script(WebKitUserContentManager* content, const std::string& source) {
  const char* allow[] = {app_pages(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Whether fontconfig holds a font of exactly `family` (its aliases play no part in a listing).
bool font_family_installed(const char* family) {
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* fields = FcObjectSetCreate();
  bool found = false;
  if (pattern != nullptr && fields != nullptr &&
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family)) != 0 &&
      FcObjectSetAdd(fields, FC_FAMILY) != 0) {
    FcFontSet* fonts = FcFontList(nullptr, pattern, fields);
    found = fonts != nullptr && fonts->nfont > 0;
    if (fonts != nullptr) FcFontSetDestroy(fonts);
  }
  if (fields != nullptr) FcObjectSetDestroy(fields);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  return found;
}

// The page's font stack names three families before its generic one: two names of Apple's system
// font, which no font set-up of this desktop holds, and Windows's Segoe UI, which few do. The web
// process looks up a family that is missing with every alias fontconfig gives it, for each weight
// and slant the page lays out, and finds nothing: tens of milliseconds of a start for each
// (docs/window-start.md). The body is given those of the three that are installed, in the
// stack's order, then its generic family: the font the page would have been drawn in.
constexpr std::array<const char*, 3> page_font_families{"-apple-system", "BlinkMacSystemFont", "Segoe UI"};

void add_page_style(WebKitUserContentManager* content) {
  std::string families;
  for (const char* family : page_font_families) {
    if (font_family_installed(family)) families += "\"" + std::string(family) + "\", ";
  }
  const std::string style = "body { font-family: " + families + "sans-serif !important; }";
  const char* allow[] = {app_pages(), nullptr};
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(style.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, allow, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
}

void Desktop::make_content_manager() {
  content_ = webkit_user_content_manager_new();
  add_page_style(content_);
  add_page_script(content_, std::string(context_->shell_script));
  for (const auto& source : builder_.page_scripts) add_page_script(content_, source);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, message_handler, nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::sorvane", G_CALLBACK(on_message), this);
}

void set_window_icons(GtkWindow* window, std::span<const config::EmbeddedIcon> icons) {
  GList* list = nullptr;
  std::string failure = icons.empty() ? "no icon images" : "";
  for (const auto& icon : icons) {
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (loader != nullptr && gdk_pixbuf_loader_write(loader, icon.png.data(), icon.png.size(), &error) &&
        gdk_pixbuf_loader_close(loader, &error)) {
      list = g_list_append(list, g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader)));
    } else {
      if (loader != nullptr) gdk_pixbuf_loader_close(loader, nullptr);
      failure = take_error(error);
    }
    if (loader != nullptr) g_object_unref(loader);
  }
  if (failure.empty()) {
    gtk_window_set_icon_list(window, list);
  } else {
    std::fprintf(stderr, "failed to load the default window icon from the application icon resource: %s\n",
                 failure.c_str());
  }
  g_list_free_full(list, g_object_unref);
}

// Window "main": created visible and focused, placed by the system, never re-created.
void Desktop::open_window(bool automated) {
  const auto& config = context_->configuration.window;
  WebKitSettings* settings = webkit_settings_new();
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content_,
                                   "settings", settings, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // The page starts loading before the window is built and shown: the web view's processes start
  // and the page is fetched while the window comes up.
  const std::string start = std::string(app_origin) + "/" + std::string(config.start_page);
  webkit_web_view_load_uri(view_, start.c_str());

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), std::string(config.title).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
  // The minimum inner size: the view refuses to be smaller, so the frame cannot shrink it.
  gtk_widget_set_size_request(GTK_WIDGET(view_), config.min_width, config.min_height);
  set_window_icons(GTK_WINDOW(window_), context_->icons);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* desktop = static_cast<Desktop*>(self);
                     desktop->window_ = nullptr;
                     desktop->view_ = nullptr;
                     gtk_main_quit();
                   }),
                   this);
  // The view's "close" (window.close(), a WebDriver session closing the window) closes the window.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);

  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool Desktop::own_page() const {
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr && on_app_origin(uri);
}

void Desktop::add_window_commands() {
  bridge_.add_shell_command("plugin:window|start_dragging", [this](const Json&) {
    if (window_ == nullptr) return Answer::fail("the window is not open");
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
    gint x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window_), GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    return Answer::ok();
  });
  bridge_.add_shell_command("plugin:window|internal_toggle_maximize", [this](const Json&) {
    if (window_ == nullptr) return Answer::fail("the window is not open");
    if (gtk_window_is_maximized(GTK_WINDOW(window_)))
      gtk_window_unmaximize(GTK_WINDOW(window_));
    else
      gtk_window_maximize(GTK_WINDOW(window_));
    return Answer::ok();
  });
}

void Desktop::serve(WebKitURISchemeRequest* request, gpointer self) {
  auto* desktop = static_cast<Desktop*>(self);
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  auto response = on_app_origin(uri) ? serve_asset(raw_path(uri), desktop->store_) : std::nullopt;
  if (!response) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such file in the application");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new(response->body.data(), response->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_status(answer, 200, "OK");
  webkit_uri_scheme_response_set_content_type(answer, response->content_type.c_str());
  if (response->content_security_policy) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", response->content_security_policy->c_str());
    webkit_uri_scheme_response_set_http_headers(answer, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean Desktop::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self) {
  auto* desktop = static_cast<Desktop*>(self);
  // No exception may cross WebKit's frames. A request that fails before its reply is handed on
  // (memory that ran out) is answered as dropped when its slot goes.
  try {
    std::string text;
    if (jsc_value_is_string(value)) {
      char* raw = jsc_value_to_string(value);
      text = raw;
      g_free(raw);
    }
    auto slot = std::make_shared<ReplySlot>(reply, jsc_value_get_context(value));
    desktop->bridge_.handle(
        text, desktop->own_page(),
        [slot](Answer answer) { post_to_main([slot, text = reply_envelope(answer)] { slot->send(text); }); },
        desktop->channels_.opener());
  } catch (...) {
  }
  return TRUE;
}

// The view stays on the application's own origin: other navigations and new windows are dropped.
gboolean Desktop::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri != nullptr && on_app_origin(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// A new document has none of the old one's callbacks, so its subscriptions and channels end
// with it.
void Desktop::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* desktop = static_cast<Desktop*>(self);
  desktop->bridge_.events().clear();
  desktop->channels_.new_document();
}

void Desktop::deliver_event(const std::string& name, const Json& payload) {
  if (view_ == nullptr) return;
  for (const auto& delivery : bridge_.events().deliveries(name, payload))
    call_page_callback(delivery.handler, delivery.message);
}

// The message travels as a string argument, never as script text.
void Desktop::call_page_callback(std::uint32_t handler, const std::string& message) {
  if (view_ == nullptr) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "handler", g_variant_new_uint32(handler));
  g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(message.c_str()));
  webkit_web_view_call_async_javascript_function(view_, event_call, -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

#ifdef SORVANE_TEST_BUILD
void Desktop::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Sorvane AI");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

// The session drives window "main" itself: it is created for the session, once.
WebKitWebView* Desktop::on_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto* desktop = static_cast<Desktop*>(self);
  if (desktop->view_ != nullptr) return nullptr;
  desktop->open_window(true);
  return desktop->view_;
}
#endif

NativeDialogs& native_dialogs() {
  static auto* dialogs = new NativeDialogs();  // pickers may still be waited on after main returns
  return *dialogs;
}

}  // namespace

bool on_app_origin(std::string_view uri) {
  return uri.starts_with(app_origin) && (uri.size() == app_origin.size() || uri[app_origin.size()] == '/');
}

void request_restart() {
  restart_wanted = true;
  post_to_main([] {
    if (live_desktop != nullptr) live_desktop->close();
  });
}

}  // namespace sorvane::shell

namespace sorvane::startup {

platform::Dialogs& desktop_dialogs() {
#ifdef SORVANE_TEST_BUILD
  if (const char* queued = std::getenv("SORVANE_TEST_PICKS"); queued != nullptr && *queued != '\0') {
    static auto* scripted = new shell::QueuedPickFile(queued);
    return *scripted;
  }
#endif
  return shell::native_dialogs();
}

platform::Result<void> run_desktop(AppBuilder builder, std::shared_ptr<AppContext> context) {
  if (builder.dispatcher == nullptr) return platform::Error{platform::ErrorKind::invalid_input, "no dispatcher"};
  if (!gtk_init_check(nullptr, nullptr)) return platform::Error{platform::ErrorKind::other, "cannot open the display"};
  g_set_application_name(std::string(context->configuration.identity.product_name).c_str());
  shell::Desktop desktop(std::move(builder), std::move(context));
  desktop.build();
  shell::PostingSink sink;
  shell::live_desktop = &desktop;
  set_event_sink(&sink);
  if (!desktop.automated()) desktop.open_window(false);
  gtk_main();
  set_event_sink(nullptr);
  shell::live_desktop = nullptr;
  shell::native_dialogs().close();
  return {};
}

void restart_if_requested(char** argv) {
  if (!shell::restart_wanted) return;
  const platform::Error failed = platform::start_again(argv);
  std::fprintf(stderr, "could not start the application again: %s\n", failed.text.c_str());
}

}  // namespace sorvane::startup
