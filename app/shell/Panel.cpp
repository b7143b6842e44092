/*
 * Shows the Checker's state as two labels and a button, all filled in by one render function. The
 * constructor builds the widgets, subscribes to state changes and renders once; from then on each
 * stateChanged signal rewrites the texts. The panel keeps no copy of the state, and the button
 * goes back to the Checker for the report.
 */
#include "app/shell/Panel.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/state/Wording.h"

namespace vantrel {
namespace {

// A plain panel until the designed one is in place: one headline and one line below it.
class PlainPanel : public QWidget {
 public:
  PlainPanel(Checker& checker, QWidget* parent) : QWidget(parent) {
    setObjectName("panel");
    setMinimumWidth(340);
    auto* layout = new QVBoxLayout(this);
    headline_ = new QLabel(this);
    headline_->setObjectName("headline");
    detail_ = new QLabel(this);
    detail_->setObjectName("detail");
    detail_->setWordWrap(true);
    auto* open = new QPushButton("Open report", this);
    open->setObjectName("openReport");
    layout->addWidget(headline_);
    layout->addWidget(detail_);
    layout->addWidget(open);
    // The report is looked up at the click, not captured earlier, so no pointer into an older
    // state is kept. The Checker is held by reference and must outlive the panel.
    connect(open, &QPushButton::clicked, this, [&checker] {
      if (const Report* report = checker.state().done()) checker.openReport(*report);
    });
    connect(&checker, &Checker::stateChanged, this, [this, open](const PanelState& state) { render(state, open); });
    // The connection covers only later changes; without this call the labels would stay empty
    // until the first one.
    render(checker.state(), open);
  }

 private:
  void render(const PanelState& state, QPushButton* open) {
    open->setVisible(state.done() != nullptr);
    if (const auto* checking = state.checking()) {
      headline_->setText(QString("Checking %1").arg(QString::fromStdString(checking->name)));
      // With no total yet, a count would read "0 of 0", so a search line stands in. The free text
      // goes in last, because a "%2" inside it would otherwise be replaced by a later arg().
      detail_->setText(checking->of > 0 ? QString("%1 of %2 · %3")
                                              .arg(checking->done)
                                              .arg(checking->of)
                                              .arg(QString::fromStdString(checking->now))
                                        : QString("Looking for projects"));
    } else if (const Report* report = state.done()) {
      headline_->setText(QString::fromStdString(report->name));
      detail_->setText(summaryLine(*report));
    } else {
      headline_->setText("Drop a folder here");
      detail_->setText("Vantrel checks every project inside it.");
    }
  }

  QLabel* headline_;
  QLabel* detail_;
};

}  // namespace

// The parent, when given, deletes the panel; with a null parent that falls to the caller.
QWidget* makePanel(Checker& checker, QWidget* parent) { return new PlainPanel(checker, parent); }

}  // namespace vantrel
