#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vantrel {

// What the command line asks of this run. Switches are whole arguments compared exactly;
// the program path counts as an argument like any other.
struct Arguments {
  // "--shots" at this index: the screenshot mode, with the arguments after it.
  std::optional<qsizetype> shots;
  // "--test" anywhere: the test data folder, settings, copy pasteboard and instance name.
  bool test = false;
  // The two paths after the first "--test" when both are there: the folder the self-check
  // checks and the folder for its screenshots.
  std::optional<QString> selfCheckFolder;
  std::optional<QString> selfCheckShots;
  // Plain path arguments: the folders to open. Never the program path, a switch or the
  // arguments of "--shots" and "--test".
  QStringList folders;

  static Arguments read(const QStringList& arguments);
};

}  // namespace vantrel
