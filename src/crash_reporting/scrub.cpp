/*
 * Strips an event in place by erasing members, emptying containers and cutting paths down to their
 * last part. scrub_event first handles the top level and the images, then each exception, and last
 * the event's own stack trace; both kinds of trace go through scrub_stacktrace. Members of an
 * unexpected type are mostly passed over rather than raising an error, so an odd event still gets
 * through the remaining steps.
 */
#include "crash_reporting/scrub.h"

#include <string>

namespace sorvane::crash_reporting {
namespace {

using nlohmann::json;

void empty_member(json& object, const char* key, json empty) {
  // Writes only when the key is there, so an event never gains a member from being emptied.
  if (object.contains(key)) object[key] = std::move(empty);
}

void reduce_to_base_name(json& object, const char* key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_string()) *it = std::string(path_base_name(it->get_ref<const std::string&>()));
}

void scrub_images(json& event) {
  auto meta = event.find("debug_meta");
  if (meta == event.end() || !meta->is_object()) return;
  auto images = meta->find("images");
  if (images == meta->end() || !images->is_array()) return;
  for (auto& image : *images) {
    // The json() default lets a type of any kind be compared; a string default would throw on a
    // number.
    if (!image.is_object() || image.value("type", json()) != "symbolic") continue;
    reduce_to_base_name(image, "name");
    reduce_to_base_name(image, "debug_file");
  }
}

void scrub_frame(json& frame, bool javascript) {
  if (!frame.is_object()) return;
  empty_member(frame, "vars", json::object());
  empty_member(frame, "pre_context", json::array());
  empty_member(frame, "post_context", json::array());
  frame.erase("context_line");
  frame.erase("abs_path");
  auto filename = frame.find("filename");
  // A frame without a file name has already lost its variables, source lines and absolute path by
  // here.
  if (filename == frame.end() || !filename->is_string()) return;
  std::string name = filename->get<std::string>();
  name = name.substr(0, name.find_first_of("?#"));
  name = std::string(path_base_name(name));
  if (javascript && name.size() >= 3 && name.ends_with(".js")) frame["abs_path"] = "app:///assets/" + name;
  frame["filename"] = std::move(name);
}

void scrub_stacktrace(json& holder, bool javascript) {
  auto trace = holder.find("stacktrace");
  if (trace == holder.end() || !trace->is_object()) return;
  auto frames = trace->find("frames");
  if (frames == trace->end() || !frames->is_array()) return;
  for (auto& frame : *frames) scrub_frame(frame, javascript);
}

bool has_exception(const json& event) {
  auto it = event.find("exception");
  if (it == event.end()) return false;
  if (it->is_array()) return !it->empty();
  if (it->is_object()) {
    auto values = it->find("values");
    return values != it->end() && values->is_array() && !values->empty();
  }
  return false;
}

// Events come with `exception` as a list or, in the wire form, as {"values": [...]}.
json* exception_list(json& event) {
  auto it = event.find("exception");
  if (it == event.end()) return nullptr;
  if (it->is_array()) return &*it;
  if (it->is_object()) {
    auto values = it->find("values");
    if (values != it->end() && values->is_array()) return &*values;
  }
  return nullptr;
}

}  // namespace

std::string_view path_base_name(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  // A path that ends in a separator gives an empty name; "C:\work/a.txt" gives "a.txt".
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

void scrub_event(json& event) {
  if (!event.is_object()) return;
  for (const char* key : {"user", "server_name", "request", "transaction"}) event.erase(key);
  empty_member(event, "breadcrumbs", json::array());
  empty_member(event, "extra", json::object());
  empty_member(event, "threads", json::array());
  scrub_images(event);
  // An event with at least one exception needs no message. One without, also when its list is
  // empty, gets a fixed text in place of whatever it carried.
  if (has_exception(event)) {
    event.erase("message");
  } else {
    event["message"] = "Application error";
  }
  event.erase("logentry");
  empty_member(event, "tags", json::object());
  event.erase("culprit");
  const bool javascript = event.value("platform", json()) == "javascript";
  if (json* exceptions = exception_list(event)) {
    for (auto& exception : *exceptions) {
      if (!exception.is_object()) continue;
      // The exception's value is free text and may quote user data; its type stays.
      exception.erase("value");
      exception.erase("raw_stacktrace");
      scrub_stacktrace(exception, javascript);
    }
  }
  // The event-level stack trace keeps its registers and omitted-frame counts, but its frames may
  // carry full source paths like any other, so they are cut the same way.
  scrub_stacktrace(event, javascript);
}

}  // namespace sorvane::crash_reporting
