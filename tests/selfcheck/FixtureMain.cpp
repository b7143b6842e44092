// vantrel_fixture <holder> <scratch>: makes the fixture of the self-check. <holder> must
// not hold "fixture" yet; <scratch> is made when missing and must be empty.
#include <exception>
#include <filesystem>
#include <iostream>

#include "tests/selfcheck/Fixture.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vantrel_fixture <holder> <scratch>\n";
    return 2;
  }
  try {
    const fs::path holder = fs::absolute(argv[1]).lexically_normal();
    const fs::path scratch = fs::absolute(argv[2]).lexically_normal();
    fs::create_directories(holder);
    const fs::path folder = holder / "fixture";
    // Never over something that is there: the run changes what it is given for good.
    if (!fs::create_directory(folder)) {
      std::cerr << "vantrel_fixture: " << folder.string() << " is there already.\n";
      return 1;
    }
    fs::create_directories(scratch);
    if (!fs::is_empty(scratch)) {
      std::cerr << "vantrel_fixture: " << scratch.string() << " is not empty.\n";
      return 1;
    }
    const vantrel::fixture::Fixture fixture{
        .holder = fs::canonical(holder).string(),
        .folder = fs::canonical(folder).string(),
        .scratch = fs::canonical(scratch).string(),
    };
    vantrel::fixture::panelFixture(fixture);
    vantrel::fixture::movesFixture(fixture);
    vantrel::fixture::collectFixture(fixture);
    vantrel::fixture::relinkFixture(fixture);
    vantrel::fixture::cleanUpFixture(fixture);
    vantrel::fixture::onlineFixture(fixture);
    std::cout << fixture.folder << "\n";
  } catch (const std::exception& error) {
    std::cerr << "vantrel_fixture: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
