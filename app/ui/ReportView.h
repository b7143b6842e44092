#pragma once

#include <QWidget>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/state/Page.h"
#include "app/state/PanelState.h"
#include "core/check/Report.h"

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace vantrel {

class Checker;
class LinksPage;
class PlainButton;

// Everything inside the report window: a top bar with where and when the folder was
// checked, a sidebar of pages and the current page. With a Checker it shows the report
// the Checker shows, on the Checker's page, and every page switch goes through
// Checker::setPage; without one (screenshots) it shows one report, always on the
// linked-files page. GUI thread only.
class ReportView : public QWidget {
  Q_OBJECT

 public:
  // Follows `app`, which outlives the view.
  explicit ReportView(Checker& app, QWidget* parent = nullptr);
  // Draws `report` alone; `old` is the number of old projects beside "Clean Up".
  ReportView(Report report, std::optional<std::int64_t> old, QWidget* parent = nullptr);

  // The page shown: without a Checker always the linked-files page.
  Page at() const;
  // Place paths whose every file name is listed.
  const std::set<std::string>& open() const { return open_; }
  // The widget of a page once it has been made (the linked-files page is made afresh
  // for every change of the report; open() changes only the place's row); null otherwise.
  QWidget* page(Page page) const;
  // The report shown, or null.
  const Report* report() const { return report_.get(); }

 private:
  void build();
  void follow();
  // Null shows nothing.
  void setReport(SharedReport report, std::optional<std::int64_t> old);
  void go(Page page);
  void toggle(const std::string& path);
  void rebuildSidebar();
  void highlight();
  void rebuildLinks();
  void showPage();
  QWidget* made(Page page);
  // Shows `view` as the page, in place of the one made before. Returns `view`.
  QWidget* put(Page page, QWidget* view);

  Checker* app_ = nullptr;
  // The Checker's shown report, shared (a large folder's report is big), or the one
  // report of a view without a Checker.
  SharedReport report_;
  std::optional<std::int64_t> old_;
  std::set<std::string> open_;

  QLabel* place_ = nullptr;
  QWidget* sidebar_ = nullptr;
  QVBoxLayout* sidebarLayout_ = nullptr;
  std::map<Page, PlainButton*> rows_;
  QStackedWidget* pages_ = nullptr;
  LinksPage* links_ = nullptr;
  // The pages made so far, but the linked-files page; the operation pages belong to the
  // folder of `madeFor_` and are made anew for another folder.
  std::map<Page, QWidget*> made_;
  std::string madeFor_;
  // The reads of the history page started so far.
  std::int64_t historyReads_ = 0;
};

}  // namespace vantrel
