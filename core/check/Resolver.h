#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/check/Moves.h"
#include "core/check/Names.h"
#include "core/check/ScanMemo.h"
#include "core/check/ScanRecords.h"
#include "core/files/Link.h"
#include "core/formats/ProjectFile.h"
#include "core/platform/Cancel.h"

namespace vantrel {

// The link resolution of one scan: where the file of a link is now and how it stands.
// Works with the scan's memo during a run, else with one of its own for its lifetime.
// Lives for one call of the scan's operations (or one project of a run), on one thread;
// resolvers of one run on several threads share its memo and its names.
class Resolver {
 public:
  // A project where it will be, with what every link asks of its path.
  struct Project {
    explicit Project(std::string path);
    std::string path;
    std::string folder;
    std::string parent;                     // the folder above `folder`
    std::optional<ProjectFile::Kind> kind;  // from the name's extension
  };

  // `root` (canonical), `names` and `plan` are the scan's and outlive the resolver;
  // `memo` is the run's, or null for one of its own.
  Resolver(const std::string& root, Names& names, const Moves& plan, std::shared_ptr<ScanMemo> memo,
           const Cancel& cancel);

  ScanRecords::Resolved resolve(const Link& link, const Project& project);
  bool present(const std::string& path, const Link& link);
  std::optional<std::string> tile(const std::string& candidate);
  std::vector<std::string> sameNamed(const Link& link, const Project& project);
  std::vector<std::string> sameNamed(const std::string& name, const std::string& folder);
  std::vector<ScanRecords::Variant> variants(const std::string& path);

  ScanMemo& memo() { return memo_; }
  const Moves& plan() const { return plan_; }

  static std::vector<ScanRecords::Variant> variants(const std::string& path, const std::vector<Mount>& mounts);
  static std::vector<std::string> candidates(const Link& link, const Project& project);

 private:
  // Where `path` is now (Moves::before): `path` itself under an empty plan, else the
  // place written into `scratch`; nothing when nothing can be there.
  const std::string* now(const std::string& path, std::string& scratch) const;

  const std::string& root_;
  Names& names_;
  const Moves& plan_;
  const Cancel& cancel_;
  std::shared_ptr<ScanMemo> owned_;
  ScanMemo& memo_;
};

}  // namespace vantrel
