/*
 * Routes the shell's calls into the window's libraries through a table of function pointers filled
 * at run time. SV_GUI_ENTRY_POINTS is the single list from which GuiApi gets its members and
 * gui_api.cpp resolves them; the macros at the end then turn each ordinary call into a lookup
 * through gui(). The first such call loads the libraries if load_gui() has not done so, and ends
 * the program if that fails, so code that wants to report the error calls load_gui() first.
 * Loading is thread-safe, but that does not lift GTK's own rule of staying on the main thread.
 */
#pragma once
// The window's libraries (GTK, WebKit and the libraries they load), which the program loads only
// when it opens the window: a start that opens none, like the storage report, never maps them.
// Every GLib, GTK, GDK, WebKit and fontconfig call of the shell goes through the table below, by the
// same name.
#include <fontconfig/fontconfig.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/result.h"
#include "platform/library.h"

// The entry points the shell calls; a call missing here fails the link, since the shell does not
// link the libraries themselves.
#define SV_GUI_ENTRY_POINTS(X)                                              \
  X(FcFontList)                                                             \
  X(FcFontSetDestroy)                                                       \
  X(FcObjectSetAdd)                                                         \
  X(FcObjectSetCreate)                                                      \
  X(FcObjectSetDestroy)                                                     \
  X(FcPatternAddString)                                                     \
  X(FcPatternCreate)                                                        \
  X(FcPatternDestroy)                                                       \
  X(g_bytes_get_size)                                                       \
  X(g_bytes_new)                                                            \
  X(g_bytes_unref)                                                          \
  X(g_clear_error)                                                          \
  X(g_error_free)                                                           \
  X(g_error_new_literal)                                                    \
  X(g_free)                                                                 \
  X(g_idle_add_full)                                                        \
  X(g_io_error_quark)                                                       \
  X(g_list_append)                                                          \
  X(g_list_free_full)                                                       \
  X(g_log)                                                                  \
  X(g_main_context_default)                                                 \
  X(g_main_context_is_owner)                                                \
  X(g_memory_input_stream_new_from_bytes)                                   \
  X(g_object_new)                                                           \
  X(g_object_ref)                                                           \
  X(g_object_unref)                                                         \
  X(g_set_application_name)                                                 \
  X(g_signal_connect_data)                                                  \
  X(g_slist_free_full)                                                      \
  X(g_type_check_instance_cast)                                             \
  X(g_variant_builder_add)                                                  \
  X(g_variant_builder_end)                                                  \
  X(g_variant_builder_init)                                                 \
  X(g_variant_new_string)                                                   \
  X(g_variant_new_uint32)                                                   \
  X(g_variant_type_checked_)                                                \
  X(gdk_device_get_position)                                                \
  X(gdk_display_get_default_seat)                                           \
  X(gdk_pixbuf_loader_close)                                                \
  X(gdk_pixbuf_loader_get_pixbuf)                                           \
  X(gdk_pixbuf_loader_new_with_type)                                        \
  X(gdk_pixbuf_loader_write)                                                \
  X(gdk_seat_get_pointer)                                                   \
  X(gtk_container_add)                                                      \
  X(gtk_container_get_type)                                                 \
  X(gtk_file_chooser_add_filter)                                            \
  X(gtk_file_chooser_get_filenames)                                         \
  X(gtk_file_chooser_get_type)                                              \
  X(gtk_file_chooser_native_new)                                            \
  X(gtk_file_chooser_set_current_name)                                      \
  X(gtk_file_chooser_set_do_overwrite_confirmation)                         \
  X(gtk_file_chooser_set_select_multiple)                                   \
  X(gtk_file_filter_add_pattern)                                            \
  X(gtk_file_filter_new)                                                    \
  X(gtk_file_filter_set_name)                                               \
  X(gtk_init_check)                                                         \
  X(gtk_main)                                                               \
  X(gtk_main_quit)                                                          \
  X(gtk_native_dialog_get_type)                                             \
  X(gtk_native_dialog_set_modal)                                            \
  X(gtk_native_dialog_show)                                                 \
  X(gtk_widget_destroy)                                                     \
  X(gtk_widget_get_display)                                                 \
  X(gtk_widget_get_type)                                                    \
  X(gtk_widget_grab_focus)                                                  \
  X(gtk_widget_set_size_request)                                            \
  X(gtk_widget_show_all)                                                    \
  X(gtk_window_begin_move_drag)                                             \
  X(gtk_window_get_type)                                                    \
  X(gtk_window_is_maximized)                                                \
  X(gtk_window_maximize)                                                    \
  X(gtk_window_new)                                                         \
  X(gtk_window_set_default_size)                                            \
  X(gtk_window_set_icon_list)                                               \
  X(gtk_window_set_title)                                                   \
  X(gtk_window_unmaximize)                                                  \
  X(jsc_context_get_type)                                                   \
  X(jsc_value_get_context)                                                  \
  X(jsc_value_is_string)                                                    \
  X(jsc_value_new_string)                                                   \
  X(jsc_value_to_string)                                                    \
  X(soup_message_headers_append)                                            \
  X(soup_message_headers_new)                                               \
  X(webkit_application_info_new)                                            \
  X(webkit_application_info_set_name)                                       \
  X(webkit_application_info_set_version)                                    \
  X(webkit_application_info_unref)                                          \
  X(webkit_automation_session_set_application_info)                         \
  X(webkit_navigation_action_get_request)                                   \
  X(webkit_navigation_policy_decision_get_navigation_action)                \
  X(webkit_navigation_policy_decision_get_type)                             \
  X(webkit_policy_decision_ignore)                                          \
  X(webkit_policy_decision_use)                                             \
  X(webkit_script_message_reply_ref)                                        \
  X(webkit_script_message_reply_return_error_message)                       \
  X(webkit_script_message_reply_return_value)                               \
  X(webkit_script_message_reply_unref)                                      \
  X(webkit_security_manager_register_uri_scheme_as_cors_enabled)            \
  X(webkit_security_manager_register_uri_scheme_as_secure)                  \
  X(webkit_settings_new)                                                    \
  X(webkit_uri_request_get_uri)                                             \
  X(webkit_uri_scheme_request_finish_error)                                 \
  X(webkit_uri_scheme_request_finish_with_response)                         \
  X(webkit_uri_scheme_request_get_uri)                                      \
  X(webkit_uri_scheme_response_new)                                         \
  X(webkit_uri_scheme_response_set_content_type)                            \
  X(webkit_uri_scheme_response_set_http_headers)                            \
  X(webkit_uri_scheme_response_set_status)                                  \
  X(webkit_user_content_manager_add_script)                                 \
  X(webkit_user_content_manager_add_style_sheet)                            \
  X(webkit_user_content_manager_new)                                        \
  X(webkit_user_content_manager_register_script_message_handler_with_reply) \
  X(webkit_user_script_new)                                                 \
  X(webkit_user_script_unref)                                               \
  X(webkit_user_style_sheet_new)                                            \
  X(webkit_user_style_sheet_unref)                                          \
  X(webkit_web_context_get_security_manager)                                \
  X(webkit_web_context_new)                                                 \
  X(webkit_web_context_new_with_website_data_manager)                       \
  X(webkit_web_context_register_uri_scheme)                                 \
  X(webkit_web_context_set_automation_allowed)                              \
  X(webkit_web_view_call_async_javascript_function)                         \
  X(webkit_web_view_get_type)                                               \
  X(webkit_web_view_get_uri)                                                \
  X(webkit_web_view_load_uri)                                               \
  X(webkit_website_data_manager_new)

// The entry points that are type functions (`GType name(void)`).
#define SV_GUI_TYPE_FUNCTIONS(X)                \
  X(gtk_container_get_type)                     \
  X(gtk_file_chooser_get_type)                  \
  X(gtk_native_dialog_get_type)                 \
  X(gtk_widget_get_type)                        \
  X(gtk_window_get_type)                        \
  X(jsc_context_get_type)                       \
  X(webkit_navigation_policy_decision_get_type) \
  X(webkit_web_view_get_type)

namespace sorvane::shell {

// Defined ahead of the call macros, while the names still mean the libraries' functions. Its
// pointers are usable only after resolve() in gui_api.cpp has succeeded, which gui() checks before
// handing the table out.
struct GuiApi {
  // One member per listed name, so adding a name to the list both declares it here and has it
  // resolved. A call macro below is needed as well: without it, a call compiles against the
  // library's header and fails at the link.
  SV_GUI_ENTRY_POINTS(SV_ENTRY_POINT_MEMBER)
};

// Loads the window's libraries and resolves every entry point, the first time only; the error
// names the library or entry point that is missing. Thread-safe.
Result<void> load_gui();

// The resolved table, loading it first when needed; when it cannot be loaded, ends the program
// with the reason on standard error. Thread-safe.
const GuiApi& gui();

}  // namespace sorvane::shell

#ifndef SV_GUI_NO_CALL_MACROS
// GObject's own type-keeping macro of g_object_ref makes way; its callers cast the pointer back.
#undef g_object_ref
// clang-format off
#define FcFontList (::sorvane::shell::gui().FcFontList)
// A macro's own name is not expanded again inside its expansion, so the name after the dot stays
// the table's member.
#define FcFontSetDestroy (::sorvane::shell::gui().FcFontSetDestroy)
#define FcObjectSetAdd (::sorvane::shell::gui().FcObjectSetAdd)
// Variadic in fontconfig, as is the pattern builder's relative; the list of properties must end
// with a null pointer.
#define FcObjectSetCreate (::sorvane::shell::gui().FcObjectSetCreate)
#define FcObjectSetDestroy (::sorvane::shell::gui().FcObjectSetDestroy)
// The value is copied into the pattern, so the caller's string need not outlive the call.
#define FcPatternAddString (::sorvane::shell::gui().FcPatternAddString)
#define FcPatternCreate (::sorvane::shell::gui().FcPatternCreate)
// Patterns and object sets passed to FcFontList remain the caller's, to be destroyed beside the
// font set it returns.
#define FcPatternDestroy (::sorvane::shell::gui().FcPatternDestroy)
#define g_bytes_get_size (::sorvane::shell::gui().g_bytes_get_size)
// Copies the data, so the source buffer may go away at once.
#define g_bytes_new (::sorvane::shell::gui().g_bytes_new)
#define g_bytes_unref (::sorvane::shell::gui().g_bytes_unref)
// Takes the address of the error pointer, frees the error if there is one and resets the pointer
// to null, so it can run on every path.
#define g_clear_error (::sorvane::shell::gui().g_clear_error)
// Takes the error itself, which must not be null.
#define g_error_free (::sorvane::shell::gui().g_error_free)
// The message is used as it stands, not as a printf format, so a percent sign in it is harmless.
#define g_error_new_literal (::sorvane::shell::gui().g_error_new_literal)
// With no parameter list, the macro also works where the function is passed instead of called:
// g_slist_free_full(files, g_free) in dialogs.cpp hands over the table's pointer.
#define g_free (::sorvane::shell::gui().g_free)
// May be called from any thread; the callback runs on the default main context and repeats until
// it returns G_SOURCE_REMOVE. The destroy notify is the place to free its data.
#define g_idle_add_full (::sorvane::shell::gui().g_idle_add_full)
// Reached through the G_IO_ERROR macro, so a search for this name may not show its users.
#define g_io_error_quark (::sorvane::shell::gui().g_io_error_quark)
// Returns the list's head, which the caller must store: appending to a null list creates the first
// node.
#define g_list_append (::sorvane::shell::gui().g_list_append)
#define g_list_free_full (::sorvane::shell::gui().g_list_free_full)
// g_warning expands to this, as in dialogs.cpp, so the entry is needed although the shell may not
// spell it out.
#define g_log (::sorvane::shell::gui().g_log)
#define g_main_context_default (::sorvane::shell::gui().g_main_context_default)
// True only for the thread that currently holds the context, as the one inside gtk_main does.
// NativeDialogs::run relies on this to refuse a wait that would block its own dialog.
#define g_main_context_is_owner (::sorvane::shell::gui().g_main_context_is_owner)
// The stream keeps its own reference to the bytes; the caller still releases the one it holds.
#define g_memory_input_stream_new_from_bytes (::sorvane::shell::gui().g_memory_input_stream_new_from_bytes)
// Variadic: property names and values alternate and end with a null pointer. The arguments are not
// converted, so each must have the C type its property expects.
#define g_object_new (::sorvane::shell::gui().g_object_new)
#define g_object_ref (::sorvane::shell::gui().g_object_ref)
#define g_object_unref (::sorvane::shell::gui().g_object_unref)
#define g_set_application_name (::sorvane::shell::gui().g_set_application_name)
// g_signal_connect and its variants are macros over this function. dialogs.cpp calls it directly
// because only the full form takes a destroy notify for the handler's data.
#define g_signal_connect_data (::sorvane::shell::gui().g_signal_connect_data)
#define g_slist_free_full (::sorvane::shell::gui().g_slist_free_full)
// Checked casts such as GTK_FILE_CHOOSER(dialog) expand to this. Casts inside the headers' inline
// functions were read before this macro existed, and reach the definition in gui_api.cpp instead.
#define g_type_check_instance_cast (::sorvane::shell::gui().g_type_check_instance_cast)
// Variadic, driven by a format string: an argument whose C type differs from what the format names
// is read wrongly, with no compile error.
#define g_variant_builder_add (::sorvane::shell::gui().g_variant_builder_add)
// Returns a floating variant, which the first function that sinks it takes over; the builder must
// be initialised again before reuse.
#define g_variant_builder_end (::sorvane::shell::gui().g_variant_builder_end)
#define g_variant_builder_init (::sorvane::shell::gui().g_variant_builder_init)
// The text must be valid UTF-8; like the other constructors, it returns a floating reference.
#define g_variant_new_string (::sorvane::shell::gui().g_variant_new_string)
#define g_variant_new_uint32 (::sorvane::shell::gui().g_variant_new_uint32)
// G_VARIANT_TYPE("...") expands to this, trailing underscore included.
#define g_variant_type_checked_ (::sorvane::shell::gui().g_variant_type_checked_)
// Gives root-window coordinates, the kind gtk_window_begin_move_drag expects. The device is found
// from the display through its default seat and that seat's pointer.
#define gdk_device_get_position (::sorvane::shell::gui().gdk_device_get_position)
#define gdk_display_get_default_seat (::sorvane::shell::gui().gdk_display_get_default_seat)
// Comes after the last write and before the loader is released. It also reports failure, since
// data that stops short may only be noticed here.
#define gdk_pixbuf_loader_close (::sorvane::shell::gui().gdk_pixbuf_loader_close)
// The loader owns the returned image, so a caller that keeps it takes a reference before dropping
// the loader.
#define gdk_pixbuf_loader_get_pixbuf (::sorvane::shell::gui().gdk_pixbuf_loader_get_pixbuf)
#define gdk_pixbuf_loader_new_with_type (::sorvane::shell::gui().gdk_pixbuf_loader_new_with_type)
#define gdk_pixbuf_loader_write (::sorvane::shell::gui().gdk_pixbuf_loader_write)
#define gdk_seat_get_pointer (::sorvane::shell::gui().gdk_seat_get_pointer)
#define gtk_container_add (::sorvane::shell::gui().gtk_container_add)
// Type functions stand in two lists: the cast macros reach the table through this line, while
// inline code of the headers needs the definition that SV_GUI_TYPE_FUNCTIONS generates in
// gui_api.cpp. A new one that such inline code uses goes in both.
#define gtk_container_get_type (::sorvane::shell::gui().gtk_container_get_type)
// The chooser takes over the new filter's floating reference, which is why add_save_settings()
// never releases it.
#define gtk_file_chooser_add_filter (::sorvane::shell::gui().gtk_file_chooser_add_filter)
// The caller frees both the list and the strings. Choices with no local path are left out, so an
// accepted dialog can still give an empty list, which dialogs.cpp answers as cancelled.
#define gtk_file_chooser_get_filenames (::sorvane::shell::gui().gtk_file_chooser_get_filenames)
#define gtk_file_chooser_get_type (::sorvane::shell::gui().gtk_file_chooser_get_type)
// The caller owns the result, which is not a widget and has no GTK-held reference; on_response()
// in dialogs.cpp releases it.
#define gtk_file_chooser_native_new (::sorvane::shell::gui().gtk_file_chooser_native_new)
#define gtk_file_chooser_set_current_name (::sorvane::shell::gui().gtk_file_chooser_set_current_name)
// GTK 3 leaves this off by default, so a save dialog would otherwise accept an existing file
// without asking.
#define gtk_file_chooser_set_do_overwrite_confirmation (::sorvane::shell::gui().gtk_file_chooser_set_do_overwrite_confirmation)
#define gtk_file_chooser_set_select_multiple (::sorvane::shell::gui().gtk_file_chooser_set_select_multiple)
#define gtk_file_filter_add_pattern (::sorvane::shell::gui().gtk_file_filter_add_pattern)
#define gtk_file_filter_new (::sorvane::shell::gui().gtk_file_filter_new)
#define gtk_file_filter_set_name (::sorvane::shell::gui().gtk_file_filter_set_name)
// Comes before any other use of GTK's widgets. Without a usable display it returns FALSE, where
// gtk_init would end the program.
#define gtk_init_check (::sorvane::shell::gui().gtk_init_check)
// Blocks until gtk_main_quit; idle callbacks and dialog responses are delivered from inside it.
#define gtk_main (::sorvane::shell::gui().gtk_main)
// Ends the innermost running loop, and only once control is back in that loop.
#define gtk_main_quit (::sorvane::shell::gui().gtk_main_quit)
#define gtk_native_dialog_get_type (::sorvane::shell::gui().gtk_native_dialog_get_type)
#define gtk_native_dialog_set_modal (::sorvane::shell::gui().gtk_native_dialog_set_modal)
// Returns at once; the user's choice arrives later through the "response" signal.
#define gtk_native_dialog_show (::sorvane::shell::gui().gtk_native_dialog_show)
// The way to end a top-level window: GTK holds the reference to it, so a plain unref by its
// creator would be one too many.
#define gtk_widget_destroy (::sorvane::shell::gui().gtk_widget_destroy)
#define gtk_widget_get_display (::sorvane::shell::gui().gtk_widget_get_display)
#define gtk_widget_get_type (::sorvane::shell::gui().gtk_widget_get_type)
#define gtk_widget_grab_focus (::sorvane::shell::gui().gtk_widget_grab_focus)
// Sets a minimum size, with -1 leaving a dimension to the widget, whereas
// gtk_window_set_default_size only sets the size a window first opens with.
#define gtk_widget_set_size_request (::sorvane::shell::gui().gtk_widget_set_size_request)
#define gtk_widget_show_all (::sorvane::shell::gui().gtk_widget_show_all)
#define gtk_window_begin_move_drag (::sorvane::shell::gui().gtk_window_begin_move_drag)
#define gtk_window_get_type (::sorvane::shell::gui().gtk_window_get_type)
#define gtk_window_is_maximized (::sorvane::shell::gui().gtk_window_is_maximized)
// A request to the window manager, so gtk_window_is_maximized may still give the old state right
// after it.
#define gtk_window_maximize (::sorvane::shell::gui().gtk_window_maximize)
#define gtk_window_new (::sorvane::shell::gui().gtk_window_new)
#define gtk_window_set_default_size (::sorvane::shell::gui().gtk_window_set_default_size)
// The window takes its own references to the images; the caller still frees its list.
#define gtk_window_set_icon_list (::sorvane::shell::gui().gtk_window_set_icon_list)
#define gtk_window_set_title (::sorvane::shell::gui().gtk_window_set_title)
#define gtk_window_unmaximize (::sorvane::shell::gui().gtk_window_unmaximize)
#define jsc_context_get_type (::sorvane::shell::gui().jsc_context_get_type)
// The context is borrowed from the value. It is what jsc_value_new_string needs to make a reply in
// the same JavaScript world.
#define jsc_value_get_context (::sorvane::shell::gui().jsc_value_get_context)
// Worth testing before jsc_value_to_string, which converts other values too: the number 5 would
// come back as "5".
#define jsc_value_is_string (::sorvane::shell::gui().jsc_value_is_string)
#define jsc_value_new_string (::sorvane::shell::gui().jsc_value_new_string)
// Returns a new string, to be released with g_free.
#define jsc_value_to_string (::sorvane::shell::gui().jsc_value_to_string)
// Adds a further header even if the name is already present, instead of replacing it.
#define soup_message_headers_append (::sorvane::shell::gui().soup_message_headers_append)
#define soup_message_headers_new (::sorvane::shell::gui().soup_message_headers_new)
#define webkit_application_info_new (::sorvane::shell::gui().webkit_application_info_new)
#define webkit_application_info_set_name (::sorvane::shell::gui().webkit_application_info_set_name)
#define webkit_application_info_set_version (::sorvane::shell::gui().webkit_application_info_set_version)
// Drops the creator's reference.
#define webkit_application_info_unref (::sorvane::shell::gui().webkit_application_info_unref)
// Takes effect only while the session is being set up, so it belongs in the handler of the
// context's "automation-started" signal.
#define webkit_automation_session_set_application_info (::sorvane::shell::gui().webkit_automation_session_set_application_info)
// Part of a chain: the decision gives the action, the action its request, and the request its URI.
// Each is borrowed from the one before.
#define webkit_navigation_action_get_request (::sorvane::shell::gui().webkit_navigation_action_get_request)
#define webkit_navigation_policy_decision_get_navigation_action (::sorvane::shell::gui().webkit_navigation_policy_decision_get_navigation_action)
#define webkit_navigation_policy_decision_get_type (::sorvane::shell::gui().webkit_navigation_policy_decision_get_type)
// Refuses the navigation; webkit_policy_decision_use lets it go on.
#define webkit_policy_decision_ignore (::sorvane::shell::gui().webkit_policy_decision_ignore)
#define webkit_policy_decision_use (::sorvane::shell::gui().webkit_policy_decision_use)
// Holding a reference lets the answer be sent after the message handler has returned;
// webkit_script_message_reply_unref balances it.
#define webkit_script_message_reply_ref (::sorvane::shell::gui().webkit_script_message_reply_ref)
// Rejects the page's promise with this message, while webkit_script_message_reply_return_value
// resolves it. One reply carries one of the two.
#define webkit_script_message_reply_return_error_message (::sorvane::shell::gui().webkit_script_message_reply_return_error_message)
#define webkit_script_message_reply_return_value (::sorvane::shell::gui().webkit_script_message_reply_return_value)
#define webkit_script_message_reply_unref (::sorvane::shell::gui().webkit_script_message_reply_unref)
#define webkit_security_manager_register_uri_scheme_as_cors_enabled (::sorvane::shell::gui().webkit_security_manager_register_uri_scheme_as_cors_enabled)
// Makes pages of the scheme count as a secure context, as https pages do; a custom scheme does not
// by itself.
#define webkit_security_manager_register_uri_scheme_as_secure (::sorvane::shell::gui().webkit_security_manager_register_uri_scheme_as_secure)
#define webkit_settings_new (::sorvane::shell::gui().webkit_settings_new)
#define webkit_uri_request_get_uri (::sorvane::shell::gui().webkit_uri_request_get_uri)
// Ends the request with a failure. The caller keeps ownership of the error and still frees it.
#define webkit_uri_scheme_request_finish_error (::sorvane::shell::gui().webkit_uri_scheme_request_finish_error)
// The successful counterpart of webkit_uri_scheme_request_finish_error; a request needs one of
// them, or the page's load stays pending.
#define webkit_uri_scheme_request_finish_with_response (::sorvane::shell::gui().webkit_uri_scheme_request_finish_with_response)
#define webkit_uri_scheme_request_get_uri (::sorvane::shell::gui().webkit_uri_scheme_request_get_uri)
// Takes a stream and its length in bytes, or -1 when the length is unknown.
#define webkit_uri_scheme_response_new (::sorvane::shell::gui().webkit_uri_scheme_response_new)
#define webkit_uri_scheme_response_set_content_type (::sorvane::shell::gui().webkit_uri_scheme_response_set_content_type)
// Takes ownership of the headers, so the caller does not release them.
#define webkit_uri_scheme_response_set_http_headers (::sorvane::shell::gui().webkit_uri_scheme_response_set_http_headers)
#define webkit_uri_scheme_response_set_status (::sorvane::shell::gui().webkit_uri_scheme_response_set_status)
#define webkit_user_content_manager_add_script (::sorvane::shell::gui().webkit_user_content_manager_add_script)
#define webkit_user_content_manager_add_style_sheet (::sorvane::shell::gui().webkit_user_content_manager_add_style_sheet)
#define webkit_user_content_manager_new (::sorvane::shell::gui().webkit_user_content_manager_new)
// Returns FALSE if the name is already registered. The signal handler should be connected first,
// so that no early message is missed.
#define webkit_user_content_manager_register_script_message_handler_with_reply (::sorvane::shell::gui().webkit_user_content_manager_register_script_message_handler_with_reply)
// Null allow and block lists mean that the script applies to every URI.
#define webkit_user_script_new (::sorvane::shell::gui().webkit_user_script_new)
// The content manager holds its own reference once the script is added, so the creator can release
// its own.
#define webkit_user_script_unref (::sorvane::shell::gui().webkit_user_script_unref)
#define webkit_user_style_sheet_new (::sorvane::shell::gui().webkit_user_style_sheet_new)
#define webkit_user_style_sheet_unref (::sorvane::shell::gui().webkit_user_style_sheet_unref)
#define webkit_web_context_get_security_manager (::sorvane::shell::gui().webkit_web_context_get_security_manager)
#define webkit_web_context_new (::sorvane::shell::gui().webkit_web_context_new)
// The data manager can only be given at construction, so it has to exist before the context, and
// the context before the view.
#define webkit_web_context_new_with_website_data_manager (::sorvane::shell::gui().webkit_web_context_new_with_website_data_manager)
// The callback runs for each request on the scheme, and must see that it is finished, at once or
// later.
#define webkit_web_context_register_uri_scheme (::sorvane::shell::gui().webkit_web_context_register_uri_scheme)
// One context per process can allow automation at a time.
#define webkit_web_context_set_automation_allowed (::sorvane::shell::gui().webkit_web_context_set_automation_allowed)
// The arguments travel in a variant dictionary and appear to the function body as named variables,
// so values need no quoting into script text. The result arrives later through the callback.
#define webkit_web_view_call_async_javascript_function (::sorvane::shell::gui().webkit_web_view_call_async_javascript_function)
#define webkit_web_view_get_type (::sorvane::shell::gui().webkit_web_view_get_type)
// The string belongs to the view and changes with navigation, so it must be copied to be kept.
#define webkit_web_view_get_uri (::sorvane::shell::gui().webkit_web_view_get_uri)
// Only starts the load; the page is not there yet when this returns.
#define webkit_web_view_load_uri (::sorvane::shell::gui().webkit_web_view_load_uri)
// Variadic like g_object_new: property names and values, closed by a null pointer.
#define webkit_website_data_manager_new (::sorvane::shell::gui().webkit_website_data_manager_new)
// clang-format on
#endif
