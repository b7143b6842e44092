#pragma once

namespace vantrel {

// The report window's pages, in the order of its sidebar. Whatever sets the current page
// (Checker::setPage) moves the window to it.
enum class Page { links, move, collect, relink, clean, others, online, history, settings };

}  // namespace vantrel
