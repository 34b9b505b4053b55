/*
 * Cuts duplicate groups into pages of at most 50 files and renders one page as JSON.
 * paginate_groups records only where pages start; session_page finds a page's end from the start
 * of the following one. The starts must come from the same groups in the same order, and the
 * members' entries must index the item list passed in.
 */
#include "comparison/session.h"

#include <algorithm>

namespace sorvane::comparison {

// Groups of 30, 20, 120 and 10 files give the starts (0,0), (2,0), (2,50), (2,100) and (3,0). An
// empty list still gives one page.
std::vector<PageStart> paginate_groups(const std::vector<DuplicateGroup>& groups) {
  std::vector<PageStart> pages{{0, 0}};
  uint64_t on_page = 0;
  for (uint64_t g = 0; g < groups.size(); ++g) {
    const uint64_t n = groups[g].size();
    // A group that exactly fills the rest of the page stays on it.
    if (on_page > 0 && on_page + n > PAGE_FILES) {
      pages.push_back({g, 0});
      on_page = 0;
    }
    for (uint64_t k = PAGE_FILES; k < n; k += PAGE_FILES) pages.push_back({g, k});
    // After a group of more than one page, the next group always begins a page of its own.
    on_page = n <= PAGE_FILES ? on_page + n : PAGE_FILES;
  }
  return pages;
}

namespace {

// One past the last group that page `page` touches.
uint64_t page_end(const DuplicateSession& session, uint64_t page) {
  if (page + 1 >= session.pages.size()) return session.groups.size();
  const PageStart next = session.pages[page + 1];
  // A nonzero offset means the next page continues a group that this page shows too: next (2,50)
  // gives 3, next (2,0) gives 2.
  return next.offset == 0 ? next.group : next.group + 1;
}

Json page_group(const DuplicateGroup& group, uint64_t number, uint64_t first,
                const std::vector<scan::ScanItem>& items) {
  Json files = Json::array();
  const uint64_t last = std::min<uint64_t>(group.size(), first + PAGE_FILES);
  for (uint64_t i = first; i < last; ++i) files.push_back(scan::to_json(items[group[i].entry]));
  Json j = Json::object();
  j["number"] = number;
  j["offset"] = first;
  j["count"] = group.size();
  j["files"] = std::move(files);
  return j;
}

}  // namespace

platform::Result<Json> session_page(const DuplicateSession& session, const std::vector<scan::ScanItem>& items,
                                    uint64_t session_id, uint64_t page) {
  // Tested before the page number, so an old id reports an expired comparison whatever page is
  // asked for.
  if (session_id != session.id) return platform::Error{platform::ErrorKind::invalid_input, expired_text};
  if (page >= session.pages.size()) return platform::Error{platform::ErrorKind::invalid_input, invalid_page_text};
  const PageStart start = session.pages[page];
  Json groups = Json::array();
  // Only the first group of a page can begin partway through; numbers count from 1 across the
  // whole session.
  for (uint64_t g = start.group; g < page_end(session, page); ++g)
    groups.push_back(page_group(session.groups[g], g + 1, g == start.group ? start.offset : 0, items));
  Json j = Json::object();
  j["session"] = session.id;
  j["page"] = page;
  j["pages"] = session.pages.size();
  j["total"] = session.groups.size();
  j["skipped"] = session.skipped;
  j["aliases"] = session.aliases;
  j["groups"] = std::move(groups);
  return j;
}

}  // namespace sorvane::comparison
